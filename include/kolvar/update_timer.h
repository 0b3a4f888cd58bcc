#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "kolvar/export.h"

namespace kolvar {

// The periodic timer timWtLoop. While Enabled, its handler runs every
// Interval milliseconds, the first time Interval after Enabled turned true,
// from the host's message loop or inside DoEvents; never while disabled.
// Setting Interval while enabled starts the countdown again with the new
// interval; setting Enabled to its current value changes nothing.
class KOLVAR_API UpdateTimer {
 public:
  virtual ~UpdateTimer();
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual int32_t Interval() const = 0;
  virtual void SetInterval(int32_t milliseconds) = 0;
  virtual void SetOnTimer(std::function<void()> handler) = 0;

  // The owner's word on the ticks to come, in force until its next: while
  // idle, a tick would do nothing but set Interval to `interval_after`
  // (none: leave it) and leave the timer enabled. A timer may then let its
  // host sleep through such ticks, as long as Enabled and Interval read, and
  // the ticks after the word changes come, as if each had run. The default
  // runs every tick.
  virtual void SetTicksIdle(bool idle, std::optional<int32_t> interval_after);
};

}  // namespace kolvar
