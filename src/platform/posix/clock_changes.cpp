/*
 * Notices the two events that shift local time of day. ClockSetWatch keeps a cancellable timer on
 * the reactor, whose handler re-arms it after each wake-up; LocalOffsetChanges shortens a wait so
 * that it ends when the UTC offset changes, caching the span already searched.
 */
#include "platform/posix/clock_changes.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>

namespace kolvar {

namespace {

constexpr double kDay = 86400.0;

long LocalOffset(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

double WallClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

}  // namespace

ClockSetWatch::ClockSetWatch(PosixReactor& reactor) : reactor_(reactor) {
  fd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ < 0) return;
  Arm();
  // Arm() closes the descriptor and sets fd_ to -1 when the timer is refused, so there is nothing
  // left to watch.
  if (fd_ < 0) return;
  watch_ = reactor_.AddWatch(fd_, POLLIN, [this](short) {
    uint64_t expirations = 0;
    // Fails with ECANCELED after a clock set; either way it is armed anew.
    [[maybe_unused]] ssize_t n = read(fd_, &expirations, sizeof expirations);
    Arm();
  });
}

ClockSetWatch::~ClockSetWatch() {
  if (watch_ != 0) reactor_.RemoveWatch(watch_);
  if (fd_ >= 0) close(fd_);
}

// A timer that never expires in practice, cancelled by every clock set.
void ClockSetWatch::Arm() {
  itimerspec far_off{};
  far_off.it_value.tv_sec = static_cast<time_t>(WallClock() + 100 * 365 * kDay);
  if (timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET,
                      &far_off, nullptr) != 0) {
    // When the handler calls Arm(), the watch exists and must go before its descriptor is closed.
    if (watch_ != 0) reactor_.RemoveWatch(watch_);
    watch_ = 0;
    close(fd_);
    fd_ = -1;
  }
}

double SecondsUntilOffsetChange(double now, double within,
                                const std::function<long(time_t)>& offset_at) {
  if (!(within > 0)) return within;
  const double horizon = std::fmin(within, kDay);
  const auto first = static_cast<time_t>(std::floor(now));
  const auto last = static_cast<time_t>(std::floor(now + horizon));
  const long offset = offset_at(first);
  if (offset_at(last) == offset) return within;
  // The first second with the new offset lies in (first, last].
  time_t same = first;
  time_t changed = last;
  // Offsets at same are old and at changed new throughout. With now 100.5, within 10 and a change
  // at 104, the search narrows 100..110 to 103..104 and the result is 3.5.
  while (changed - same > 1) {
    const time_t middle = same + (changed - same) / 2;
    if (offset_at(middle) == offset) {
      same = middle;
    } else {
      changed = middle;
    }
  }
  return std::fmin(within, static_cast<double>(changed) - now);
}

double LocalOffsetChanges::Limit(double within) {
  if (!(within > 0) || std::isinf(within)) return within;
  const double now = WallClock();
  const double until = now + std::fmin(within, kDay);
  // A clock set back to before known_from_ falls outside the span, so the offset is searched
  // again.
  if (now >= known_from_ && until <= known_until_) return within;
  const double limit = SecondsUntilOffsetChange(now, kDay, LocalOffset);
  known_from_ = now;
  known_until_ = now + limit - 1;  // the second before a change holds still
  return std::fmin(within, limit);
}

}  // namespace kolvar
