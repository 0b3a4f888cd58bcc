// The control's side of a lost link: closing it, with or without
// AutoReconnect, and what the reconnector asks of the control.
#include <exception>

#include "control/kolvar_impl.h"

namespace kolvar {

namespace {
constexpr int32_t kStatusReply = 1;
}  // namespace

void Kolvar::SetAutoReconnect(bool value) {
  impl_->auto_reconnect_ = value;
  impl_->NotifyChanged("AutoReconnect");
  // An attempt that is probing ends by itself and then finds it unwanted.
  if (value || !impl_->Reconnecting() ||
      impl_->reconnector_.phase() == Reconnector::Phase::kProbing) {
    return;
  }
  impl_->reconnector_.Stop();
  impl_->ResumeLoopAfterReconnecting();
}

// After the third failed reply that is the classic polling of the closed
// link; a lost link keeps the loop stopped.
void Kolvar::Impl::ResumeLoopAfterReconnecting() {
  TellTimerWhetherTicksIdle();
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
  switch (reconnector_.phase()) {
    case Reconnector::Phase::kConnecting:
    case Reconnector::Phase::kListening: reconnector_.AttemptFailed(); return;
    case Reconnector::Phase::kIdle: break;
    // A probe's collection ends by itself; a pause has nothing open.
    default: return;
  }
  if (connect_status_ != 1 || !SocketCarriesLink()) return;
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
  TellTimerWhetherTicksIdle();
  ReconnectAfterClosing();
}

void Kolvar::Impl::ReconnectAfterClosing() {
  if (!auto_reconnect_ || connect_status_ != 0 || Reconnecting() ||
      opening_link_) {
    return;
  }
  reconnector_.Start(LinkOf(comm_type_));
  TellTimerWhetherTicksIdle();
}

void Kolvar::Impl::OnReconnectTimer() {
  handler_threw_ = false;
  try {
    reconnector_.OnTimer();
  } catch (const std::exception& e) {
    // The application's handler threw: that reaches the host's loop, as it
    // does from a tick.
    if (handler_threw_) {
      reconnector_.EndBrokenOffAttempt();
      throw;
    }
    // A component that fails in the middle of an attempt fails the attempt,
    // not the host's loop.
    if (!Reconnecting()) return;
    LinkFailed(Failure::Stage::kLink, e);
    reconnector_.AttemptFailed();
  } catch (...) {
    reconnector_.EndBrokenOffAttempt();
    throw;
  }
}

// As ScaleOpen does: the first status after the opening counts as a
// change, and the attempt uses the link type of now.
Link* Kolvar::Impl::BeginAttempt() {
  reading_.ForgetStatus();
  Link* const link = LinkOf(comm_type_);
  if (link == nullptr) {
    LinkFailed(Failure::Stage::kLocal, error_number::kInvalidPropertyValue,
               "CommType " + std::to_string(comm_type_) +
                   " names no link (0 RS-232, 1 TCP client, 2 TCP server)");
  }
  return link;
}

// A failed probe is one failed attempt, never a third failed reply that
// would close the link again.
bool Kolvar::Impl::Probe() {
  exchange_.set_failed_replies(0);
  return RunCommand('S', kStatusReply);
}

void Kolvar::Impl::WaitingToReconnect() {
  RaiseScaleCommEvent(kEventReconnecting);
}

void Kolvar::Impl::Reconnected() {
  loop_held_ = false;
  TellTimerWhetherTicksIdle();
  link_error_ = {};
  CountOne(exchange_.counters().reconnections);
  LinkOpened();
  RaiseScaleCommEvent(kEventReconnected);
}

}  // namespace kolvar
