// timWtLoop on a reactor's one-shot timers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "kolvar/posix_reactor.h"
#include "kolvar/update_timer.h"

namespace kolvar {

// Holds the on/off flag, the interval and the handler of a repeating timer whose ticks come from a
// PosixReactor. The reactor's timers fire only once, so each further tick needs another
// StartTimer.
class LoopUpdateTimer : public UpdateTimer {
 public:
  explicit LoopUpdateTimer(PosixReactor& reactor) : reactor_(reactor) {}
  ~LoopUpdateTimer() override;
  LoopUpdateTimer(const LoopUpdateTimer&) = delete;
  LoopUpdateTimer& operator=(const LoopUpdateTimer&) = delete;

  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override;
  int32_t Interval() const override { return interval_ms_; }
  void SetInterval(int32_t milliseconds) override;
  void SetOnTimer(std::function<void()> handler) override;

 private:
  void Arm();
  void Disarm();
  void Tick();

  // Borrowed, not owned: the reactor must outlive this timer.
  PosixReactor& reactor_;
  bool enabled_ = false;
  // Milliseconds, whereas StartTimer takes seconds: 1000 here is 1.0 there.
  int32_t interval_ms_ = 1000;
  PosixReactor::TimerId pending_ = 0;
  std::function<void()> handler_;
};

}  // namespace kolvar
