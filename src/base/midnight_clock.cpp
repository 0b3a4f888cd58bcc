/*
 * Adds the steady time elapsed since the anchor to the anchor's time of day and folds the sum into
 * one day.
 */
#include "base/midnight_clock.h"

#include <cmath>

namespace kolvar {

namespace {
constexpr double kSecondsPerDay = 86400.0;
}  // namespace

double MidnightClock::Read(double steady, const std::function<double()>& wall) {
  if (anchored_) {
    // An anchor at 86390 and 20 elapsed seconds give 86410, folded to 10. fmod keeps the sign, so
    // a negative sum gets a day added.
    const double of_day =
        std::fmod(anchor_of_day_ + (steady - anchor_steady_), kSecondsPerDay);
    return of_day < 0 ? of_day + kSecondsPerDay : of_day;
  }
  anchored_ = true;
  anchor_steady_ = steady;
  anchor_of_day_ = wall();
  return anchor_of_day_;
}

}  // namespace kolvar
