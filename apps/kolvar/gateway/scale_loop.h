// One loop thread of the gateway: one PosixHost serving many scales, a
// ScaleStation each. The controls' waits are short and bounded (a reply's
// timeout, the one-second connect), and while one scale waits the host
// goes on serving the others; a scale that cannot start (no descriptor) is
// tried again with back-off on its own, at no cost to the others.
//
// The loop's scales share one broker connection (MqttSession), with the
// client id CLIENT_ID-SESSION_NAME and a status topic of its own,
// PREFIX/.gateways/CLIENT_ID/SESSION_NAME, which each of its scales names:
// "online" once connected, "offline" by its last will, and said before
// every clean disconnection (a reload's, a stop's), which drops the will.
// A subscriber never sees "online" for a connection that is gone.
//
// Every scale's state lives on this thread, in slots_: other threads reach
// it only through Add, Remove and Stop, which post to the loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
class MqttSession;
class Outbox;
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
  // session_name makes the client id of its broker connection, unique in
  // the gateway and the same across reloads.
  ScaleLoop(std::string name, std::string session_name, Log log,
            std::mutex& start_gate, ScaleObserver* observer = nullptr);
  // Stops every scale and the thread.
  ~ScaleLoop();
  ScaleLoop(const ScaleLoop&) = delete;
  ScaleLoop& operator=(const ScaleLoop&) = delete;

  // From any thread. Add starts a scale; a scale of that name that still
  // runs stops first (a restart with new settings).
  void Add(const BrokerConfig& broker, const ScaleConfig& scale);
  void Remove(const std::string& name);
  // Every scale stops (publishing "offline"), then the loop says "offline"
  // on its status topic, disconnects and ends; Join waits for that.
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
    // Until the session serves its broker settings.
    bool awaits_session = false;
  };

  void Main();
  // On the loop's thread.
  void AddHere(const BrokerConfig& broker, const ScaleConfig& scale);
  void StartSlot(const std::string& name);
  void StopSlot(const std::string& name);
  void Stopped(const std::string& name);
  void StopAllHere();
  void EndIfDone();
  // The session for these broker settings, or false while another one
  // still serves scales (a reload that changed them): the slot waits.
  bool SessionFor(const BrokerConfig& broker);
  void OpenSession(const BrokerConfig& broker);
  // "offline" on the session's status topic, ahead of its end.
  void SayOffline();
  // Once no scale uses the session of the old settings, it ends and the
  // waiting scales start on a new one.
  void RetireSessionIfUnused();
  Log ScaleLog(const std::string& name) const;
  int16_t TakeSerialPort();

  const std::string name_;
  const std::string session_name_;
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
  // The broker connection, and the status it publishes.
  std::unique_ptr<MqttSession> session_;
  std::unique_ptr<Outbox> status_;
  uint64_t status_member_ = 0;
  std::string status_name_;
  std::string status_topic_;
  bool session_ending_ = false;
  std::chrono::steady_clock::time_point stop_asked_{};
  // The least a loop's last message and disconnection have at its end.
  static constexpr double kLastWordSeconds = 0.5;
};

}  // namespace kolvar::gateway
