#include "platform/common/loop_timer.h"

#include <string>

#include "kolvar/error.h"

namespace kolvar {

LoopUpdateTimer::~LoopUpdateTimer() { Disarm(); }

void LoopUpdateTimer::Arm() {
  Disarm();
  // An interval of 0 ticks never, as the classic timer did.
  if (interval_ms_ <= 0) return;
  pending_ = timers_.StartTimer(interval_ms_ / 1000.0, [this] {
    pending_ = 0;
    Tick();
  });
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
