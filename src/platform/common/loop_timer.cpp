#include "platform/common/loop_timer.h"

#include <cmath>
#include <string>

#include "kolvar/error.h"

namespace kolvar {

LoopUpdateTimer::~LoopUpdateTimer() { Disarm(); }

void LoopUpdateTimer::Arm() {
  Disarm();
  // An interval of 0 ticks never, as the classic timer did.
  if (interval_ms_ <= 0) return;
  const double seconds = interval_ms_ / 1000.0;
  due_ = timers_.SteadySeconds() + seconds;
  if (!NextTickChangesNothing()) StartLoopTimer(seconds);
}

void LoopUpdateTimer::StartLoopTimer(double seconds) {
  pending_ = timers_.StartTimer(seconds, [this] {
    pending_ = 0;
    Tick();
  });
}

bool LoopUpdateTimer::NextTickChangesNothing() const {
  return ticks_idle_ && (!idle_interval_ || *idle_interval_ == interval_ms_);
}

bool LoopUpdateTimer::Asleep() const {
  return enabled_ && interval_ms_ > 0 && pending_ == 0;
}

void LoopUpdateTimer::SetTicksIdle(bool idle,
                                   std::optional<int32_t> interval_after) {
  const bool asleep = Asleep();
  ticks_idle_ = idle;
  idle_interval_ = interval_after;
  // A tick already set to come comes; the handler decides again.
  if (!asleep || NextTickChangesNothing()) return;
  // The ticks slept through changed nothing; the next keeps their beat.
  const double now = timers_.SteadySeconds();
  if (due_ <= now) {
    const double period = interval_ms_ / 1000.0;
    due_ += (std::floor((now - due_) / period) + 1) * period;
  }
  StartLoopTimer(due_ - now);
}

void LoopUpdateTimer::Disarm() {
  if (pending_ != 0) timers_.CancelTimer(pending_);
  pending_ = 0;
}

void LoopUpdateTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) {
    Arm();
  } else {
    Disarm();
  }
}

void LoopUpdateTimer::SetInterval(int32_t milliseconds) {
  if (milliseconds < 0) {
    throw ComponentError(error_number::kInvalidPropertyValue,
                         "Timer interval " + std::to_string(milliseconds) +
                             " ms is negative; use 0 to 65535 ms");
  }
  interval_ms_ = milliseconds;
  if (enabled_) Arm();
}

void LoopUpdateTimer::SetOnTimer(std::function<void()> handler) {
  handler_ = std::move(handler);
}

void LoopUpdateTimer::Tick() {
  // The next tick is counted from this one, as if the handler took no time;
  // a handler that disables or re-arms the timer overrides it.
  Arm();
  if (!handler_) return;
  const std::function<void()> handler = handler_;
  handler();
}

}  // namespace kolvar
