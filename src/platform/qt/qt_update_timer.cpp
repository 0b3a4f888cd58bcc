#include "platform/qt/qt_update_timer.h"

#include <string>

#include "kolvar/error.h"
#include "platform/qt/qt_reactor.h"

namespace kolvar {

QtUpdateTimer::QtUpdateTimer(QtReactor& reactor) : reactor_(reactor) {
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
    if (!handler_) return;
    const std::function<void()> handler = handler_;
    reactor_.Guarded(handler);
  });
}

QtUpdateTimer::~QtUpdateTimer() = default;

void QtUpdateTimer::Arm() {
  // An interval of 0 ticks never, as the classic timer did; a QTimer would
  // tick whenever the loop is idle.
  if (enabled_ && interval_ms_ > 0) {
    timer_.start(interval_ms_);  // starts the countdown again if running
  } else {
    timer_.stop();
  }
}

void QtUpdateTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Arm();
}

void QtUpdateTimer::SetInterval(int32_t milliseconds) {
  if (milliseconds < 0) {
    throw ComponentError(error_number::kInvalidPropertyValue,
                         "Timer interval " + std::to_string(milliseconds) +
                             " ms is negative; use 0 to 65535 ms");
  }
  interval_ms_ = milliseconds;
  Arm();
}

void QtUpdateTimer::SetOnTimer(std::function<void()> handler) {
  handler_ = std::move(handler);
}

}  // namespace kolvar
