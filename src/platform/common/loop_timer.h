// timWtLoop on an event loop's one-shot timers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "kolvar/update_timer.h"

namespace kolvar {

// The one-shot timers of a platform's event loop.
class TimerQueue {
 public:
  using TimerId = uint64_t;
  // Runs handler once, `seconds` from now.
  virtual TimerId StartTimer(double seconds, std::function<void()> handler) = 0;
  virtual void CancelTimer(TimerId id) = 0;
  // Seconds on the clock the timers count by, which never steps.
  virtual double SteadySeconds() {
    return std::chrono::duration<double>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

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
  // Idle ticks that would change nothing start no timer of the loop; the
  // beat they keep is counted on the loop's clock.
  void SetTicksIdle(bool idle, std::optional<int32_t> interval_after) override;

 private:
  // The countdown to the next tick starts now.
  void Arm();
  void Disarm();
  void StartLoopTimer(double seconds);
  void Tick();
  // The next tick would change nothing: Enabled and Interval stay as they
  // are.
  bool NextTickChangesNothing() const;
  // Enabled, with no timer of the loop started for the next tick.
  bool Asleep() const;

  TimerQueue& timers_;
  bool enabled_ = false;
  int32_t interval_ms_ = 1000;
  TimerQueue::TimerId pending_ = 0;
  // While enabled, when the next tick is due, on the loop's clock.
  double due_ = 0;
  bool ticks_idle_ = false;
  std::optional<int32_t> idle_interval_;
  std::function<void()> handler_;
};

}  // namespace kolvar
