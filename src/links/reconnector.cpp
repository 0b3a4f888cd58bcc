/*
 * Brings a lost link back through a phase machine driven by one timer. A tick either ends the
 * pause and begins an attempt or checks the one under way; an opened link is then probed through
 * the owner, and a failure closes the link and waits again with the next pause. OnTimer disables
 * the timer first, so a step that expects another tick must arm it again.
 */
#include "links/reconnector.h"

#include "links/back_off.h"

namespace kolvar {

namespace {
constexpr int32_t kAcceptedCheckMs = 1;
}  // namespace

Reconnector::Reconnector(ReconnectorOwner& owner, UpdateTimer& timer)
    : owner_(owner), timer_(timer), pause_ms_(kFirstReconnectPauseMs) {}

void Reconnector::ResetPause() { pause_ms_ = kFirstReconnectPauseMs; }

void Reconnector::Arm(int32_t milliseconds) {
  timer_.SetEnabled(false);
  timer_.SetInterval(milliseconds);
  timer_.SetEnabled(true);
}

void Reconnector::CloseLink() {
  if (link_ != nullptr) link_->Close();
}

void Reconnector::Start(Link* link) {
  link_ = link;
  Schedule();
}

void Reconnector::Schedule() {
  WaitForNextAttempt();
  owner_.WaitingToReconnect();
}

void Reconnector::WaitForNextAttempt() {
  phase_ = Phase::kWaiting;
  // Armed with the current pause before it is advanced, so the first wait after ResetPause uses
  // kFirstReconnectPauseMs itself.
  Arm(pause_ms_);
  pause_ms_ = NextReconnectPauseMs(pause_ms_);
}

void Reconnector::EndBrokenOffAttempt() {
  if (phase_ != Phase::kProbing) return;
  CloseLink();
  if (owner_.ReconnectWanted()) {
    WaitForNextAttempt();
    return;
  }
  phase_ = Phase::kIdle;
  owner_.StoppedReconnecting();
}

void Reconnector::Stop() {
  if (!Active()) return;
  const Phase phase = phase_;
  phase_ = Phase::kIdle;
  timer_.SetEnabled(false);
  // A socket still connecting or listening would refuse the next Connect or
  // Listen.
  if (phase == Phase::kConnecting || phase == Phase::kListening) CloseLink();
}

void Reconnector::OnTimer() {
  timer_.SetEnabled(false);
  switch (phase_) {
    case Phase::kWaiting: Begin(); break;
    case Phase::kConnecting:
    case Phase::kListening: Check(); break;
    default: break;
  }
}

void Reconnector::CheckSoon() {
  // Replaces the pending listen check with one due in 1 ms; the link is still checked from
  // OnTimer, not inside this call.
  if (phase_ == Phase::kListening) Arm(kAcceptedCheckMs);
}

void Reconnector::Begin() {
  link_ = owner_.BeginAttempt();
  if (link_ == nullptr) {
    AttemptFailed();
    return;
  }
  switch (link_->Begin(owner_.Opening())) {
    case Link::Progress::kOpen: ProbeLink(); return;
    case Link::Progress::kFailed: AttemptFailed(); return;
    case Link::Progress::kUnderway:
      phase_ = link_->Listens() ? Phase::kListening : Phase::kConnecting;
      Arm(link_->CheckIntervalMs());
      return;
  }
}

void Reconnector::Check() {
  switch (link_->Check(owner_.Opening())) {
    case Link::Progress::kOpen: ProbeLink(); return;
    case Link::Progress::kUnderway: Arm(link_->CheckIntervalMs()); return;
    case Link::Progress::kFailed: AttemptFailed(); return;
  }
}

void Reconnector::ProbeLink() {
  phase_ = Phase::kProbing;
  const bool answered = owner_.Probe();
  // Stop or EndBrokenOffAttempt can change the phase while the probe runs; this attempt must then
  // neither schedule nor report anything more.
  if (phase_ != Phase::kProbing) {
    // An opening by the program, or AutoReconnect False, took over.
    if (!owner_.LinkUp()) CloseLink();
    return;
  }
  if (!owner_.ReconnectWanted()) {
    phase_ = Phase::kIdle;
    CloseLink();
    owner_.StoppedReconnecting();
    return;
  }
  if (!answered) {
    owner_.ProbeFailed();
    AttemptFailed();
    return;
  }
  // Idle before the call, so the owner finds Active() false inside Reconnected. The pause keeps
  // its advanced value until ResetPause.
  phase_ = Phase::kIdle;
  owner_.Reconnected();
}

void Reconnector::AttemptFailed() {
  CloseLink();
  Schedule();
}

}  // namespace kolvar
