// The gateway's scales, each on a thread of its own with its own host, so
// that one control's waits never hold up another scale's polling. A scale
// that cannot start (no descriptor, no thread) or that an error stops is
// tried again with back-off, on its own: it costs the other scales nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gateway/backoff.h"
#include "gateway/gateway_config.h"
#include "gateway/scale_observer.h"
#include "kolvar/posix_host.h"

namespace kolvar::gateway {

class ScaleStation;

// Takes whole lines from any thread.
using Log = std::function<void(const std::string&)>;

// One scale's thread.
class ScaleWorker {
 public:
  using Clock = std::chrono::steady_clock;

  // start_gate lets one scale at a time take the descriptors it starts
  // with, so that when there are too few the scales that started keep
  // theirs and the rest wait whole, not every scale holding a part.
  ScaleWorker(const BrokerConfig& broker, const ScaleConfig& scale, Log log,
              std::mutex& start_gate, ScaleObserver* observer = nullptr);
  // Stops the scale and waits for its thread.
  ~ScaleWorker();
  ScaleWorker(const ScaleWorker&) = delete;
  ScaleWorker& operator=(const ScaleWorker&) = delete;

  // Starts the scale's thread. When the system gives none now, says so in
  // the log and returns false; Start again from next_start() on.
  bool Start();
  bool started() const { return thread_.joinable(); }
  Clock::time_point next_start() const { return next_start_; }

  // From any thread: the scale stops once its control's current wait ends.
  void RequestStop();
  void Join();

  const ScaleConfig& config() const { return config_; }

 private:
  void Main();
  // One run of the scale on a host of its own, until it is asked to stop
  // (true) or something fails (false, with the reason in `failure`;
  // `served` says whether it got as far as serving).
  bool ServeOnce(std::string& failure, bool& served);

  const BrokerConfig broker_;
  const ScaleConfig config_;
  const Log log_;  // says which scale
  std::mutex& start_gate_;
  ScaleObserver* const observer_;
  Backoff thread_backoff_;
  Clock::time_point next_start_{};

  std::mutex mutex_;
  std::condition_variable stop_wanted_;
  bool stop_requested_ = false;
  // The running station and its host, for the posted stop; under mutex_.
  PosixHost* host_ = nullptr;
  ScaleStation* station_ = nullptr;
  std::thread thread_;
};

class Gateway {
 public:
  // The observer, when given, outlives the gateway and hears from every
  // scale (scale_observer.h).
  explicit Gateway(Log log, ScaleObserver* observer = nullptr)
      : log_(std::move(log)), observer_(observer) {}
  ~Gateway() { StopAll(); }
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  struct Changes {
    int started = 0;
    int stopped = 0;
    int restarted = 0;
    int kept = 0;
  };
  // Starts the scales that the configuration adds, stops those it drops and
  // restarts those whose settings changed (every one when the broker's
  // did); the others run on untouched. A scale without a thread yet counts
  // as started: it is tried again by StartWaiting.
  Changes Apply(const GatewayConfig& config);
  // Starts the threads of the scales that got none, when their back-off
  // has passed; true while some scale still waits for one.
  bool StartWaiting();
  void StopAll();
  std::size_t size() const { return workers_.size(); }
  // Held, no scale takes the descriptors it starts with (scales that run
  // may still open their links again).
  std::mutex& start_gate() { return start_gate_; }

 private:
  Log log_;
  ScaleObserver* const observer_;
  std::mutex start_gate_;
  BrokerConfig broker_;
  std::map<std::string, std::unique_ptr<ScaleWorker>> workers_;
};

}  // namespace kolvar::gateway
