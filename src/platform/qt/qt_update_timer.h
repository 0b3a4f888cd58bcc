// timWtLoop on a QTimer.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>

#include "kolvar/update_timer.h"

namespace kolvar {

class QtReactor;

// The setters store their value and Arm() starts or stops the QTimer to match. SetInterval()
// restarts a running countdown even with an unchanged value, while SetEnabled() ignores one.
class QtUpdateTimer : public UpdateTimer {
 public:
  explicit QtUpdateTimer(QtReactor& reactor);
  ~QtUpdateTimer() override;
  QtUpdateTimer(const QtUpdateTimer&) = delete;
  QtUpdateTimer& operator=(const QtUpdateTimer&) = delete;

  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override;
  int32_t Interval() const override { return interval_ms_; }
  void SetInterval(int32_t milliseconds) override;
  void SetOnTimer(std::function<void()> handler) override;

 private:
  void Arm();

  // Runs the ticks through Guarded(), so it must outlive this timer.
  QtReactor& reactor_;
  QTimer timer_;
  bool enabled_ = false;
  int32_t interval_ms_ = 1000;
  std::function<void()> handler_;
};

}  // namespace kolvar
