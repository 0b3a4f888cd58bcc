// Opening a lost link again, with AutoReconnect: on a timer of the host, one
// attempt at a time, each made of steps that never block, with pauses that
// grow after each failed attempt. A lost link is also closed here, with or
// without AutoReconnect.
#include <exception>

#include "control/kolvar_impl.h"
#include "links/back_off.h"

namespace kolvar {

namespace {
constexpr int32_t kStatusReply = 1;
}  // namespace

void Kolvar::Impl::SetAutoReconnect(bool value) {
  auto_reconnect_ = value;
  NotifyChanged("AutoReconnect");
  // An attempt that is probing ends by itself and then finds it unwanted.
  if (value || !Reconnecting() ||
      reconnect_phase_ == ReconnectPhase::kProbing) {
    return;
  }
  StopReconnecting();
  ResumeLoopAfterReconnecting();
}

// After the third failed reply that is the classic polling of the closed
// link; a lost link keeps the loop stopped.
void Kolvar::Impl::ResumeLoopAfterReconnecting() {
  if (!LoopHeld()) timWtLoop->SetEnabled(true);
}

void Kolvar::Impl::OnDeviceLost() {
  // An opening or an attempt that is probing fails its probe and closes the
  // port itself.
  if (Reconnecting() || connect_status_ != 1) return;
  DropLink();
}

void Kolvar::Impl::OnSocketDown() {
  if (!auto_reconnect_) return;
  switch (reconnect_phase_) {
    case ReconnectPhase::kConnecting:
    case ReconnectPhase::kListening: ReconnectAttemptFailed(); return;
    case ReconnectPhase::kIdle: break;
    // A probe's collection ends by itself; a pause has nothing open.
    default: return;
  }
  if (connect_status_ != 1 ||
      (comm_type_ != kvTCPClient && comm_type_ != kvTCPServer)) {
    return;
  }
  // An error that left the connection up is only reported.
  if (Winsock1->State() == Socket::kConnected) return;
  DropLink();
}

void Kolvar::Impl::DropLink() {
  // The reply being gathered is judged first; closing the link beneath it
  // would fail its next poll.
  if (exchange_.Collecting()) {
    drop_pending_ = true;
    return;
  }
  drop_pending_ = false;
  if (connect_status_ != 1) return;
  int16_t close = kFalse;
  ScaleOpen(close);
  SetScaleCommEvent(kEventLinkClosed);
  RaiseOnScaleComm();
  // The handler may have opened the link again.
  if (connect_status_ != 0) return;
  loop_held_ = true;
  ReconnectAfterClosing();
}

void Kolvar::Impl::ReconnectAfterClosing() {
  if (!auto_reconnect_ || connect_status_ != 0 || Reconnecting() ||
      opening_link_) {
    return;
  }
  reconnect_type_ = comm_type_;
  ScheduleReconnect();
}

void Kolvar::Impl::ArmReconnectTimer(int32_t milliseconds) {
  timReconnect->SetEnabled(false);
  timReconnect->SetInterval(milliseconds);
  timReconnect->SetEnabled(true);
}

void Kolvar::Impl::ScheduleReconnect() {
  WaitForNextAttempt();
  RaiseScaleCommEvent(kEventReconnecting);
}

void Kolvar::Impl::WaitForNextAttempt() {
  reconnect_phase_ = ReconnectPhase::kWaiting;
  ArmReconnectTimer(reconnect_pause_ms_);
  reconnect_pause_ms_ = NextReconnectPauseMs(reconnect_pause_ms_);
}

// A probe under way ends unanswered and the next attempt follows, without
// the event: raising it would run the handler again while its exception
// passes.
void Kolvar::Impl::EndBrokenOffAttempt() {
  if (reconnect_phase_ != ReconnectPhase::kProbing) return;
  CloseLinkOfType(reconnect_type_);
  if (auto_reconnect_) {
    WaitForNextAttempt();
    return;
  }
  reconnect_phase_ = ReconnectPhase::kIdle;
  ResumeLoopAfterReconnecting();
}

void Kolvar::Impl::StopReconnecting() {
  if (!Reconnecting()) return;
  const ReconnectPhase phase = reconnect_phase_;
  reconnect_phase_ = ReconnectPhase::kIdle;
  timReconnect->SetEnabled(false);
  // A socket still connecting or listening would refuse the next Connect or
  // Listen; a probe's port is closed by whoever stopped it.
  if (phase == ReconnectPhase::kConnecting ||
      phase == ReconnectPhase::kListening) {
    CloseLinkOfType(reconnect_type_);
  }
}

void Kolvar::Impl::OnReconnectTimer() {
  timReconnect->SetEnabled(false);
  handler_threw_ = false;
  try {
    switch (reconnect_phase_) {
      case ReconnectPhase::kWaiting: BeginReconnectAttempt(); break;
      case ReconnectPhase::kConnecting:
      case ReconnectPhase::kListening: CheckReconnectAttempt(); break;
      default: break;
    }
  } catch (const std::exception& e) {
    // The application's handler threw: that reaches the host's loop, as it
    // does from a tick.
    if (handler_threw_) {
      EndBrokenOffAttempt();
      throw;
    }
    // A component that fails in the middle of an attempt fails the attempt,
    // not the host's loop.
    if (!Reconnecting()) return;
    LinkFailed(Failure::Stage::kLink, e);
    ReconnectAttemptFailed();
  } catch (...) {
    EndBrokenOffAttempt();
    throw;
  }
}

void Kolvar::Impl::BeginReconnectAttempt() {
  // As ScaleOpen does: the first status after the opening counts as a
  // change, and the attempt uses the link type of now.
  LastStatusChars.clear();
  reconnect_type_ = comm_type_;
  Link* const link = LinkOf(reconnect_type_);
  if (link == nullptr) {
    LinkFailed(Failure::Stage::kLocal, error_number::kInvalidPropertyValue,
               "CommType " + std::to_string(reconnect_type_) +
                   " names no link (0 RS-232, 1 TCP client, 2 TCP server)");
    ReconnectAttemptFailed();
    return;
  }
  switch (link->Begin(*this)) {
    case Link::Progress::kOpen: ProbeReconnectedLink(); return;
    case Link::Progress::kFailed: ReconnectAttemptFailed(); return;
    case Link::Progress::kUnderway:
      reconnect_phase_ = link->Listens() ? ReconnectPhase::kListening
                                         : ReconnectPhase::kConnecting;
      ArmReconnectTimer(link->CheckIntervalMs());
      return;
  }
}

void Kolvar::Impl::CheckReconnectAttempt() {
  Link* const link = LinkOf(reconnect_type_);
  switch (link->Check(*this)) {
    case Link::Progress::kOpen: ProbeReconnectedLink(); return;
    case Link::Progress::kUnderway:
      ArmReconnectTimer(link->CheckIntervalMs());
      return;
    case Link::Progress::kFailed: ReconnectAttemptFailed(); return;
  }
}

void Kolvar::Impl::ProbeReconnectedLink() {
  reconnect_phase_ = ReconnectPhase::kProbing;
  // A failed probe is one failed attempt, never a third failed reply that
  // would close the link again.
  exchange_.set_failed_replies(0);
  const bool answered = RunCommand('S', kStatusReply);
  if (reconnect_phase_ != ReconnectPhase::kProbing) {
    // ScaleOpen or AutoReconnect False took over meanwhile.
    if (connect_status_ != 1) CloseLinkOfType(reconnect_type_);
    return;
  }
  if (!auto_reconnect_) {
    reconnect_phase_ = ReconnectPhase::kIdle;
    CloseLinkOfType(reconnect_type_);
    ResumeLoopAfterReconnecting();
    return;
  }
  if (!answered) {
    ProbeFailed();
    ReconnectAttemptFailed();
    return;
  }
  reconnect_phase_ = ReconnectPhase::kIdle;
  loop_held_ = false;
  link_error_ = {};
  CountOne(exchange_.counters().reconnections);
  LinkOpened();
  RaiseScaleCommEvent(kEventReconnected);
}

void Kolvar::Impl::ReconnectAttemptFailed() {
  CloseLinkOfType(reconnect_type_);
  ScheduleReconnect();
}

}  // namespace kolvar
