#include "gateway/gateway.h"

#include <system_error>
#include <vector>

#include "base/scope_exit.h"
#include "gateway/scale_station.h"

namespace kolvar::gateway {
namespace {

std::string Seconds(double seconds) {
  return std::to_string(static_cast<int>(seconds)) + " s";
}

}  // namespace

ScaleWorker::ScaleWorker(const BrokerConfig& broker, const ScaleConfig& scale,
                         Log log, std::mutex& start_gate,
                         ScaleObserver* observer)
    : broker_(broker),
      config_(scale),
      log_([log = std::move(log), name = scale.name](const std::string& line) {
        log("scale " + name + ": " + line);
      }),
      start_gate_(start_gate),
      observer_(observer) {}

ScaleWorker::~ScaleWorker() {
  RequestStop();
  Join();
}

bool ScaleWorker::Start() {
  if (started()) return true;
  try {
    thread_ = std::thread([this] { Main(); });
    thread_backoff_.Reset();
    return true;
  } catch (const std::system_error& e) {
    const double wait = thread_backoff_.Next();
    next_start_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(wait));
    log_(std::string("cannot start: the system gives it no thread (") +
         e.what() + "); trying again in " + Seconds(wait));
    return false;
  }
}

void ScaleWorker::Main() {
  Backoff backoff;
  std::string last_failure;
  for (;;) {
    const auto began = Clock::now();
    std::string failure;
    bool served = false;
    try {
      if (ServeOnce(failure, served)) return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "an exception of unknown type";
    }
    // A scale that served a good while before it failed starts afresh.
    if (Clock::now() - began >
        std::chrono::duration<double>(Backoff::kLongestSeconds)) {
      backoff.Reset();
    }
    const double wait = backoff.Next();
    // Back-off repeats the same reason; it is said once.
    if (failure != last_failure) {
      log_((served ? "stopped by an error: " : "cannot start: ") + failure +
           "; trying again in " + Seconds(wait) + ", then with back-off");
      last_failure = failure;
    }
    std::unique_lock lock(mutex_);
    if (stop_wanted_.wait_for(lock, std::chrono::duration<double>(wait),
                              [this] { return stop_requested_; })) {
      return;
    }
  }
}

bool ScaleWorker::ServeOnce(std::string& failure, bool& served) {
  {
    std::lock_guard lock(mutex_);
    if (stop_requested_) return true;
  }
  std::unique_lock gate(start_gate_);
  // Made on this thread, where its loop runs.
  PosixHost host;
  ScaleStation station(host, broker_, config_, log_, observer_);
  {
    std::lock_guard lock(mutex_);
    if (stop_requested_) return true;
    host_ = &host;
    station_ = &station;
  }
  ScopeExit forget([this] {
    std::lock_guard lock(mutex_);
    host_ = nullptr;
    station_ = nullptr;
  });
  served = true;
  station.Run([&gate] { gate.unlock(); });
  std::lock_guard lock(mutex_);
  if (stop_requested_) return true;
  failure = "the scale's loop ended unasked";
  return false;
}

void ScaleWorker::RequestStop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
  // The stop is posted to the host, so it runs on the scale's thread,
  // where the station lives.
  if (host_ != nullptr) host_->Post([station = station_] { station->Stop(); });
  stop_wanted_.notify_all();
}

void ScaleWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

Gateway::Changes Gateway::Apply(const GatewayConfig& config) {
  Changes changes;
  const bool broker_changed = !(config.broker == broker_);
  broker_ = config.broker;
  std::map<std::string, const ScaleConfig*> wanted;
  for (const ScaleConfig& scale : config.scales) wanted[scale.name] = &scale;

  // Every stop is asked for first, so the scales stop side by side.
  std::vector<std::string> leaving;
  for (const auto& [name, worker] : workers_) {
    const auto it = wanted.find(name);
    if (it == wanted.end() || broker_changed ||
        !(it->second->settings == worker->config().settings)) {
      worker->RequestStop();
      leaving.push_back(name);
      if (it == wanted.end()) {
        ++changes.stopped;
      } else {
        ++changes.restarted;
      }
    }
  }
  for (const std::string& name : leaving) workers_.erase(name);
  for (const ScaleConfig& scale : config.scales) {
    if (workers_.count(scale.name) > 0) {
      ++changes.kept;
      continue;
    }
    auto worker = std::make_unique<ScaleWorker>(broker_, scale, log_,
                                                start_gate_, observer_);
    worker->Start();
    workers_[scale.name] = std::move(worker);
  }
  changes.started =
      static_cast<int>(config.scales.size()) - changes.kept - changes.restarted;
  return changes;
}

bool Gateway::StartWaiting() {
  bool waiting = false;
  const auto now = ScaleWorker::Clock::now();
  for (auto& [name, worker] : workers_) {
    if (worker->started()) continue;
    if (worker->next_start() > now || !worker->Start()) waiting = true;
  }
  return waiting;
}

void Gateway::StopAll() {
  for (auto& [name, worker] : workers_) worker->RequestStop();
  workers_.clear();
}

}  // namespace kolvar::gateway
