// One loop thread of the gateway: one PosixHost serving many scales, a
// ScaleStation each. The controls' waits are short and bounded (a reply's
// timeout, the one-second connect), and while one scale waits the host
// goes on serving the others; a scale that cannot start (no descriptor) is
// tried again with back-off on its own, at no cost to the others.
//
// Every scale's state lives on this thread, in slots_: other threads reach
// it only through Add, Remove and Stop, which post to the loop.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "gateway/backoff.h"
#include "gateway/gateway_config.h"
#include "gateway/scale_observer.h"
#include "kolvar/posix_host.h"

namespace kolvar::gateway {

class LoopHost;
class LoopReactor;
class ScaleStation;
class TopLevelCalls;

using Log = std::function<void(const std::string&)>;

class ScaleLoop {
 public:
  // Starts the thread and its host. Throws std::system_error when the
  // system gives no thread, std::runtime_error when the host cannot be
  // made (no descriptor). start_gate lets one scale at a time take the
  // descriptors it starts with, so that when there are too few the scales
  // that started keep theirs and the rest wait whole. The observer, when
  // given, outlives the loop and hears from each of its scales.
  ScaleLoop(std::string name, Log log, std::mutex& start_gate,
            ScaleObserver* observer = nullptr);
  // Stops every scale and the thread.
  ~ScaleLoop();
  ScaleLoop(const ScaleLoop&) = delete;
  ScaleLoop& operator=(const ScaleLoop&) = delete;

  // From any thread. Add starts a scale; a scale of that name that still
  // runs stops first (a restart with new settings).
  void Add(const BrokerConfig& broker, const ScaleConfig& scale);
  void Remove(const std::string& name);
  // Every scale stops (publishing "offline", disconnecting), then the loop
  // ends; Join waits for that.
  void RequestStop();
  void Join();

 private:
  struct Slot {
    BrokerConfig broker;
    ScaleConfig config;
    std::unique_ptr<ScaleStation> station;
    int16_t serial_port = 0;
    bool stopping = false;
    // The scale to start once this one has stopped.
    std::optional<std::pair<BrokerConfig, ScaleConfig>> next;
    Backoff backoff;
    PosixHost::TimerId retry = 0;
    std::string last_failure;
  };

  void Main();
  // On the loop's thread.
  void AddHere(const BrokerConfig& broker, const ScaleConfig& scale);
  void StartSlot(const std::string& name);
  void StopSlot(const std::string& name);
  void Stopped(const std::string& name);
  void StopAllHere();
  void EndIfDone();
  Log ScaleLog(const std::string& name) const;
  int16_t TakeSerialPort();

  const std::string name_;
  const Log log_;
  std::mutex& start_gate_;
  ScaleObserver* const observer_;

  std::mutex mutex_;
  std::condition_variable ready_;
  bool ready_done_ = false;
  std::string ready_failure_;
  PosixHost* host_ = nullptr;
  std::thread thread_;

  // On the loop's thread only.
  std::unique_ptr<LoopReactor> reactor_;
  std::unique_ptr<LoopHost> control_host_;
  std::unique_ptr<TopLevelCalls> top_level_;
  std::map<std::string, Slot> slots_;
  std::set<int16_t> serial_ports_;
  bool ending_ = false;
};

}  // namespace kolvar::gateway
