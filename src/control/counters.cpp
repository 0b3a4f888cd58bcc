// The counters of the link's health, as the control reads and resets them.
#include "control/kolvar_impl.h"

namespace kolvar {

namespace {
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr double kRoundTripPercentile = 99.0;
}  // namespace

float Kolvar::LastRoundTrip() const {
  // Round trips are kept in seconds: 0.125 is returned as 125.
  return static_cast<float>(impl_->exchange_.counters().round_trips.Last() *
                            kMillisecondsPerSecond);
}

float Kolvar::RoundTrip99() const {
  return static_cast<float>(
      impl_->exchange_.counters().round_trips.Percentile(kRoundTripPercentile) *
      kMillisecondsPerSecond);
}

// Clears the stored round trips with the counts. opened_before_ lies outside the counters, so the
// next successful ScaleOpen still counts as a reconnection.
void Kolvar::ResetCounters() { impl_->exchange_.counters() = {}; }

double Kolvar::Impl::SteadySeconds() const {
  // An empty function tests false, and then the standard steady clock serves.
  if (steady_clock_) return steady_clock_();
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace kolvar
