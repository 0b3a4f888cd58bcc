#pragma once

#include <cstdint>
#include <functional>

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
};

}  // namespace kolvar
