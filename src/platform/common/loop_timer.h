// timWtLoop on an event loop's one-shot timers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "kolvar/update_timer.h"

namespace kolvar {

// The one-shot timers of a platform's event loop.
class TimerQueue {
 public:
  using TimerId = uint64_t;
  // Runs handler once, `seconds` from now.
  virtual TimerId StartTimer(double seconds, std::function<void()> handler) = 0;
  virtual void CancelTimer(TimerId id) = 0;

 protected:
  ~TimerQueue() = default;
};

class LoopUpdateTimer : public UpdateTimer {
 public:
  explicit LoopUpdateTimer(TimerQueue& timers) : timers_(timers) {}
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

  TimerQueue& timers_;
  bool enabled_ = false;
  int32_t interval_ms_ = 1000;
  TimerQueue::TimerId pending_ = 0;
  std::function<void()> handler_;
};

}  // namespace kolvar
