#pragma once

namespace kolvar {

inline constexpr double kSecondsPerDay = 86400.0;

// Seconds from start to now on the seconds-since-midnight clock; a reading
// below the start means the clock passed midnight in between.
inline double ElapsedSeconds(float start, float now) {
  double elapsed = static_cast<double>(now) - static_cast<double>(start);
  if (now < start) elapsed += kSecondsPerDay;
  return elapsed;
}

}  // namespace kolvar
