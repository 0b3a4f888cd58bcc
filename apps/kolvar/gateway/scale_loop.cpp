/*
 * Runs a thread whose host starts, restarts and stops scales, each in a slot keyed by name, over
 * one shared broker session. A new scale goes through AddHere to StartSlot, which leaves it
 * waiting while the open session has other broker settings. An end goes through StopSlot to
 * Stopped, which adds the replacement if there is one, or else lets the session retire or the loop
 * end. Everything built on the host must be gone before it is.
 */
#include "gateway/scale_loop.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "base/describe_exception.h"
#include "gateway/loop_reactor.h"
#include "gateway/mqtt_session.h"
#include "gateway/outbox.h"
#include "gateway/scale_station.h"
#include "gateway/top_level_calls.h"
#include "gateway/topics.h"

namespace kolvar::gateway {
namespace {

std::string Seconds(double seconds) {
  return std::to_string(static_cast<int>(seconds)) + " s";
}

}  // namespace

ScaleLoop::ScaleLoop(std::string name, std::string session_name, Log log,
                     std::mutex& start_gate, ScaleObserver* observer)
    : name_(std::move(name)),
      session_name_(std::move(session_name)),
      log_(std::move(log)),
      start_gate_(start_gate),
      observer_(observer) {
  thread_ = std::thread([this] { Main(); });
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return ready_done_; });
  if (host_ == nullptr) {
    // Joined here because a constructor that throws never runs its destructor, and destroying a
    // joinable std::thread ends the process.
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
    // These were built on the host, so they go before it does; host_ stays null, which is how the
    // constructor knows of the failure.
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
  // Whatever did not stop in time goes now, its session after it.
  slots_.clear();
  // The session goes before status_, because its status member points at that outbox.
  session_.reset();
  status_.reset();
  top_level_.reset();
  control_host_.reset();
  reactor_.reset();
  std::lock_guard lock(mutex_);
  // Cleared under the mutex before the local host is destroyed, so Add, Remove and RequestStop
  // either post to a live host or do nothing.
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
  // The lowest free number from 1 up, as 0 in a slot means none: with 1 and 3 taken it gives 2.
  int16_t port = 1;
  while (serial_ports_.count(port) > 0) ++port;
  serial_ports_.insert(port);
  return port;
}

void ScaleLoop::AddHere(const BrokerConfig& broker, const ScaleConfig& scale) {
  if (ending_) return;
  const auto it = slots_.find(scale.name);
  if (it != slots_.end()) {
    // The latest settings win: another Add before the stop completes replaces these. StopSlot may
    // erase the slot at once, so the iterator is not used afterwards.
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
    slot.awaits_session = !SessionFor(slot.broker);
    if (slot.awaits_session) {
      // Needed here as well as in Stopped, which skips it when a replacement follows. If A and B
      // are both restarted with new broker settings, A waits while B still has its station; B's
      // own restart then finds no station left and retires the session.
      RetireSessionIfUnused();
      return;
    }
    slot.station = std::make_unique<ScaleStation>(
        StationLoop{*host_, *control_host_, *reactor_, *top_level_, *session_,
                    status_name_},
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
  // Without a station the slot was waiting for a retry or for a session, so it ends within this
  // call.
  if (!slot.station) {
    Stopped(name);
    return;
  }
  slot.station->Stop([this, name] { Stopped(name); });
}

void ScaleLoop::Stopped(const std::string& name) {
  const auto it = slots_.find(name);
  if (it == slots_.end()) return;
  // Taken out before the erase destroys the slot. The port number is freed first too, so a serial
  // replacement can take it again.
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
  RetireSessionIfUnused();
  EndIfDone();
}

void ScaleLoop::StopAllHere() {
  if (!ending_) stop_asked_ = std::chrono::steady_clock::now();
  ending_ = true;
  // StopSlot can erase a slot at once, so the names are copied rather than walking the map while
  // it changes.
  std::vector<std::string> names;
  for (const auto& [name, slot] : slots_) names.push_back(name);
  // Every stop is asked for first, so the scales stop side by side.
  for (const std::string& name : names) StopSlot(name);
  EndIfDone();
}

void ScaleLoop::EndIfDone() {
  // Goes on only when the last slot is gone; session_ending_ keeps Finish from being asked for
  // twice, or while the session is already retiring.
  if (!ending_ || !slots_.empty() || session_ending_) return;
  if (!session_) {
    host_->Stop();
    return;
  }
  session_ending_ = true;
  SayOffline();
  // Within the time the scales' stops had, give or take the last message.
  const std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - stop_asked_;
  // If the stops took 2 s, kFinishSeconds less 2 is left, but never under 0.5 s.
  const double left =
      std::max(kLastWordSeconds, ScaleStation::kFinishSeconds - spent.count());
  session_->Finish(left, [this] { host_->Post([this] { host_->Stop(); }); });
}

bool ScaleLoop::SessionFor(const BrokerConfig& broker) {
  if (session_ending_) return false;
  if (!session_) OpenSession(broker);
  return session_->broker() == broker;
}

void ScaleLoop::SayOffline() {
  // Before the clean disconnection, which drops the will: nothing else
  // would say it, were the next connection refused or the gateway killed.
  status_->SetState(OutMessage{status_topic_, kOffline, 1, true, ""});
  session_->Flush(status_member_);
}

void ScaleLoop::OpenSession(const BrokerConfig& broker) {
  status_name_ = GatewayStatusName(broker.client_id, session_name_);
  const std::string status =
      GatewayStatusTopic(broker.topic_prefix, status_name_);
  // Held locally until it has joined its status member: if the settings are refused and this
  // throws, session_ stays null and StartSlot's next try opens one afresh.
  auto session = std::make_unique<MqttSession>(
      *reactor_, broker, broker.client_id + "-" + session_name_,
      OutMessage{status, kOffline, 1, true, ""},
      [log = log_, name = name_](const std::string& line) {
        log(name + ": " + line);
      });
  status_ = std::make_unique<Outbox>(MqttSession::kMaxQueued);
  status_topic_ = status;
  status_member_ = session->Join(SessionMember{
      status_.get(),
      {},
      [this, status] {
        // Set as the state, so a repeated "online" replaces one still waiting, and retained on the
        // will's topic, so it overwrites an earlier "offline" there.
        status_->SetState(OutMessage{status, kOnline, 1, true, ""});
      },
      nullptr,
      [log = log_, name = name_](const std::string& line) {
        log(name + ": " + line);
      },
      {status}});
  session_ = std::move(session);
  session_->Start();
}

void ScaleLoop::RetireSessionIfUnused() {
  if (!session_ || session_ending_) return;
  const BrokerConfig* next = nullptr;
  for (const auto& [name, slot] : slots_) {
    // The session still serves this scale.
    if (slot.station) return;
    if (slot.awaits_session && next == nullptr) next = &slot.broker;
  }
  // With no slot waiting, the idle session stays open, and a later scale with the same settings
  // uses it.
  if (next == nullptr) return;
  session_ending_ = true;
  // "online" again once the next connection is up, on its own topic.
  SayOffline();
  // Disconnected before the next one connects: the two may share the
  // client id, and the broker would hand its session back and forth.
  session_->Finish(ScaleStation::kFinishSeconds, [this] {
    host_->Post([this] {
      session_.reset();
      status_.reset();
      session_ending_ = false;
      // A stop asked for meanwhile found session_ending_ set and left the ending to this call,
      // which stops the host if no slot remains.
      if (ending_) {
        EndIfDone();
        return;
      }
      std::vector<std::string> waiting;
      for (const auto& [name, slot] : slots_) {
        if (slot.awaits_session) waiting.push_back(name);
      }
      // Started in name order: once one has opened the session with its settings, a slot with
      // different ones goes on waiting while that scale runs.
      for (const std::string& name : waiting) StartSlot(name);
    });
  });
}

}  // namespace kolvar::gateway
