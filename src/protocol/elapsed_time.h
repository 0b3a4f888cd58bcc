#pragma once

#include <cmath>

namespace kolvar {

inline constexpr double kSecondsPerDay = 86400.0;

// Seconds from start to now on the seconds-since-midnight clock; a reading
// below the start means the clock passed midnight in between.
inline double ElapsedSeconds(float start, float now) {
  double elapsed = static_cast<double>(now) - static_cast<double>(start);
  if (now < start) elapsed += kSecondsPerDay;
  return elapsed;
}

// How a wait compares the elapsed time with its limit.
enum class Reached { kMoreThan, kAtLeast };

inline bool HasElapsed(float start, float now, double limit, Reached reached) {
  const double elapsed = ElapsedSeconds(start, now);
  return reached == Reached::kMoreThan ? elapsed > limit : elapsed >= limit;
}

// How long a wait may sleep, from the reading `now`, before the clock's own
// reading shows `limit` seconds elapsed since `start`; 0 when it shows that
// already. The clock is read in single precision, so the first reading that
// meets the limit is worked out, on the day after start's when it lies past
// midnight (the clock never reads 86,400), and half a step of the reading
// now is added: whatever the instant behind that reading, the wake comes
// no earlier than the reading the time-out needs.
inline double SecondsUntilElapsed(float start, float now, double limit,
                                  Reached reached) {
  if (std::isnan(limit) || HasElapsed(start, now, limit, reached)) return 0;
  const auto first_reading = [reached](double target) {
    float f = static_cast<float>(target);
    if (reached == Reached::kMoreThan ? f <= target : f < target) {
      f = std::nextafter(f, INFINITY);
    }
    return static_cast<double>(f);
  };
  const double target = static_cast<double>(start) + limit;
  double first = first_reading(target);
  double until = first - now;
  if (first >= kSecondsPerDay) {
    // Met only after midnight, where any reading from 0 up may do.
    first = std::fmax(first_reading(target - kSecondsPerDay), 0.0);
    until = (now >= start ? kSecondsPerDay - now : -static_cast<double>(now)) +
            first;
  }
  const double half_step =
      (static_cast<double>(std::nextafter(now, INFINITY)) - now) / 2;
  return until + half_step;
}

}  // namespace kolvar
