#include <time.h>

#include "kolvar/posix_host.h"

namespace kolvar {

double SecondsSinceLocalMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Reply waits read the clock on every pass; the local time of day is
  // worked out once a second, not on every read.
  thread_local time_t cached_second = -1;
  thread_local double cached_seconds_of_day = 0;
  if (now.tv_sec != cached_second) {
    tm local{};
    localtime_r(&now.tv_sec, &local);
    cached_second = now.tv_sec;
    cached_seconds_of_day =
        local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  }
  return cached_seconds_of_day + now.tv_nsec / 1e9;
}

}  // namespace kolvar
