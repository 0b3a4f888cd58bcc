#include "gateway/scale_loop.h"

#include <exception>
#include <stdexcept>
#include <system_error>

#include "base/describe_exception.h"
#include "gateway/loop_reactor.h"
#include "gateway/scale_station.h"
#include "gateway/top_level_calls.h"

namespace kolvar::gateway {
namespace {

std::string Seconds(double seconds) {
  return std::to_string(static_cast<int>(seconds)) + " s";
}

}  // namespace

ScaleLoop::ScaleLoop(std::string name, Log log, std::mutex& start_gate,
                     ScaleObserver* observer)
    : name_(std::move(name)),
      log_(std::move(log)),
      start_gate_(start_gate),
      observer_(observer) {
  thread_ = std::thread([this] { Main(); });
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return ready_done_; });
  if (host_ == nullptr) {
    lock.unlock();
    thread_.join();
    throw std::runtime_error("cannot start " + name_ + ": " + ready_failure_);
  }
}

ScaleLoop::~ScaleLoop() {
  RequestStop();
  Join();
}

void ScaleLoop::Main() {
  std::optional<PosixHost> host;
  try {
    // Made on this thread, where its loop runs.
    host.emplace();
    reactor_ = std::make_unique<LoopReactor>(*host);
    control_host_ = std::make_unique<LoopHost>(*host, *reactor_);
    top_level_ = std::make_unique<TopLevelCalls>(*host);
  } catch (const std::exception& e) {
    top_level_.reset();
    control_host_.reset();
    reactor_.reset();
    std::lock_guard lock(mutex_);
    ready_failure_ = e.what();
    ready_done_ = true;
    ready_.notify_all();
    return;
  }
  host->SetOnHandlerError([this](std::exception_ptr error) {
    log_(name_ + ": an event handler failed: " + DescribeException(error));
  });
  {
    std::lock_guard lock(mutex_);
    host_ = &*host;
    ready_done_ = true;
    ready_.notify_all();
  }
  host->Run();
  // Whatever did not stop in time goes now.
  slots_.clear();
  top_level_.reset();
  control_host_.reset();
  reactor_.reset();
  std::lock_guard lock(mutex_);
  host_ = nullptr;
}

void ScaleLoop::Add(const BrokerConfig& broker, const ScaleConfig& scale) {
  std::lock_guard lock(mutex_);
  if (host_ != nullptr) {
    host_->Post([this, broker, scale] { AddHere(broker, scale); });
  }
}

void ScaleLoop::Remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (host_ == nullptr) return;
  host_->Post([this, name] {
    // A restart asked for earlier is off too.
    if (const auto it = slots_.find(name); it != slots_.end()) {
      it->second.next.reset();
    }
    StopSlot(name);
  });
}

void ScaleLoop::RequestStop() {
  std::lock_guard lock(mutex_);
  if (host_ != nullptr) host_->Post([this] { StopAllHere(); });
}

void ScaleLoop::Join() {
  if (thread_.joinable()) thread_.join();
}

Log ScaleLoop::ScaleLog(const std::string& name) const {
  return [log = log_, name](const std::string& line) {
    log("scale " + name + ": " + line);
  };
}

int16_t ScaleLoop::TakeSerialPort() {
  int16_t port = 1;
  while (serial_ports_.count(port) > 0) ++port;
  serial_ports_.insert(port);
  return port;
}

void ScaleLoop::AddHere(const BrokerConfig& broker, const ScaleConfig& scale) {
  if (ending_) return;
  const auto it = slots_.find(scale.name);
  if (it != slots_.end()) {
    it->second.next.emplace(broker, scale);
    StopSlot(scale.name);
    return;
  }
  Slot& slot = slots_[scale.name];
  slot.broker = broker;
  slot.config = scale;
  if (scale.settings.link == LinkKind::kSerial) {
    slot.serial_port = TakeSerialPort();
  }
  StartSlot(scale.name);
}

void ScaleLoop::StartSlot(const std::string& name) {
  const auto it = slots_.find(name);
  if (it == slots_.end()) return;
  Slot& slot = it->second;
  slot.retry = 0;
  if (slot.stopping || ending_) return;
  const Log log = ScaleLog(name);
  try {
    std::lock_guard gate(start_gate_);
    slot.station = std::make_unique<ScaleStation>(
        StationLoop{*host_, *control_host_, *reactor_, *top_level_},
        slot.serial_port, slot.broker, slot.config, log, observer_);
    slot.station->Start();
    slot.backoff.Reset();
    slot.last_failure.clear();
    return;
  } catch (const std::exception& e) {
    slot.station.reset();
    const double wait = slot.backoff.Next();
    // Back-off repeats the same reason; it is said once.
    if (e.what() != slot.last_failure) {
      log(std::string("cannot start: ") + e.what() + "; trying again in " +
          Seconds(wait) + ", then with back-off");
      slot.last_failure = e.what();
    }
    slot.retry = host_->StartTimer(wait, [this, name] { StartSlot(name); });
  }
}

void ScaleLoop::StopSlot(const std::string& name) {
  const auto it = slots_.find(name);
  if (it == slots_.end()) return;
  Slot& slot = it->second;
  if (slot.stopping) return;
  slot.stopping = true;
  if (slot.retry != 0) host_->CancelTimer(slot.retry);
  slot.retry = 0;
  if (!slot.station) {
    Stopped(name);
    return;
  }
  slot.station->Stop([this, name] { Stopped(name); });
}

void ScaleLoop::Stopped(const std::string& name) {
  const auto it = slots_.find(name);
  if (it == slots_.end()) return;
  std::optional<std::pair<BrokerConfig, ScaleConfig>> next =
      std::move(it->second.next);
  if (it->second.serial_port != 0) {
    serial_ports_.erase(it->second.serial_port);
  }
  slots_.erase(it);
  if (next && !ending_) {
    AddHere(next->first, next->second);
    return;
  }
  EndIfDone();
}

void ScaleLoop::StopAllHere() {
  ending_ = true;
  std::vector<std::string> names;
  for (const auto& [name, slot] : slots_) names.push_back(name);
  // Every stop is asked for first, so the scales stop side by side.
  for (const std::string& name : names) StopSlot(name);
  EndIfDone();
}

void ScaleLoop::EndIfDone() {
  if (ending_ && slots_.empty()) host_->Stop();
}

}  // namespace kolvar::gateway
