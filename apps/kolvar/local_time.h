// Times as watch writes them, in the local time zone.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace kolvar::app {

// ISO 8601 with milliseconds and the offset from UTC:
// "2026-12-24T07:01:07.123+01:00", "...-05:30", "...+00:00" for UTC.
std::string IsoLocalTime(std::chrono::system_clock::time_point time);
// The same from its parts: the local calendar time, the milliseconds and
// the offset east of UTC in seconds (std::tm's tm_gmtoff).
std::string IsoTime(const std::tm& local, int milliseconds,
                    long offset_seconds);

// Only the clock, for a line a person reads: "07:01:07.123".
std::string LocalClockTime(std::chrono::system_clock::time_point time);

}  // namespace kolvar::app
