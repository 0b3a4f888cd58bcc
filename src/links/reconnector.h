// Opening a lost link again: on a timer of the host, one attempt at a time,
// each made of steps that never block, with pauses that grow after each
// failed attempt. The reconnector keeps the attempt's phase, its link and
// the pause; whether to reconnect, the probe and what a reconnection means
// for the control are the owner's.
#pragma once

#include <cstdint>

#include "kolvar/update_timer.h"
#include "links/link.h"

namespace kolvar {

// What the reconnector asks of the control.
class ReconnectorOwner {
 public:
  virtual ~ReconnectorOwner() = default;
  // AutoReconnect.
  virtual bool ReconnectWanted() const = 0;
  // An attempt starts: the link in force now, or nullptr, with the failure
  // told, when none is named.
  virtual Link* BeginAttempt() = 0;
  virtual LinkOpening& Opening() = 0;
  // Asks the scale for its status over the link just opened.
  virtual bool Probe() = 0;
  virtual bool LinkUp() const = 0;
  virtual void ProbeFailed() = 0;
  // A pause before the next attempt has begun.
  virtual void WaitingToReconnect() = 0;
  virtual void Reconnected() = 0;
  // The attempts are over without a reconnection.
  virtual void StoppedReconnecting() = 0;
};

class Reconnector {
 public:
  // Idle, waiting out a pause, or one attempt under way.
  enum class Phase { kIdle, kWaiting, kConnecting, kListening, kProbing };

  Reconnector(ReconnectorOwner& owner, UpdateTimer& timer);

  Phase phase() const { return phase_; }
  bool Active() const { return phase_ != Phase::kIdle; }
  // The pause before the next attempt, in milliseconds.
  int32_t pause_ms() const { return pause_ms_; }

  // The link went down: attempts begin after the first pause.
  void Start(Link* link);
  // No attempt goes on; a socket still connecting or listening is closed,
  // a probe's link is left to whoever stopped it.
  void Stop();
  // The timer's tick: begins an attempt, or sees how it goes.
  void OnTimer();
  // The attempt under way failed: its link is closed, the next one waits.
  void AttemptFailed();
  // A probe under way ends unanswered, and the next attempt follows
  // without the event (the application's handler threw).
  void EndBrokenOffAttempt();
  // A scale connected to the listening: it is probed at once.
  void CheckSoon();
  // A good reply: the next loss starts with the first pause again.
  void ResetPause();

 private:
  void Arm(int32_t milliseconds);
  void Schedule();
  void WaitForNextAttempt();
  void Begin();
  void Check();
  void ProbeLink();
  void CloseLink();

  ReconnectorOwner& owner_;
  UpdateTimer& timer_;
  Phase phase_ = Phase::kIdle;
  // The link of the attempt under way.
  Link* link_ = nullptr;
  int32_t pause_ms_;
};

}  // namespace kolvar
