// Figures of the link's health since they were last reset: what was asked,
// how it was answered, and how long good answers took.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kolvar {

// The round trips of the latest good replies, in seconds.
class RoundTrips {
 public:
  // Enough for a percentile that follows the line as it is now.
  static constexpr std::size_t kKept = 1024;

  void Add(double seconds);
  // 0 while there is none.
  double Last() const { return last_; }
  // Of the kept round trips; 0 while there is none.
  double Percentile(double percent) const;

 private:
  // In single precision: it holds 7 digits, more than the milliseconds the
  // control reports in single precision, at half the memory of a control's
  // largest part.
  std::vector<float> kept_;
  std::size_t next_ = 0;
  double last_ = 0;
};

// The nearest-rank percentile: the smallest value that at least `percent`
// of the values do not exceed. 0 for no values.
double NearestRankPercentile(std::vector<double> values, double percent);

struct LinkCounters {
  int32_t requests = 0;
  int32_t good_replies = 0;
  int32_t timeouts = 0;
  int32_t malformed_replies = 0;
  int32_t refused_replies = 0;
  int32_t link_errors = 0;
  int32_t closings = 0;
  int32_t reconnections = 0;
  RoundTrips round_trips;
};

// Adds one; a counter stops at its largest value rather than wrap.
void CountOne(int32_t& counter);

}  // namespace kolvar
