/*
 * Keeps round trips in a fixed-size ring and ranks a copy of them on request, so adding stays
 * cheap and the ring's order survives.
 */
#include "protocol/link_counters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kolvar {

void RoundTrips::Add(double seconds) {
  last_ = seconds;
  if (kept_.size() < kKept) {
    kept_.push_back(static_cast<float>(seconds));
  } else {
    // Once full, next_ is the oldest entry; after slot 1023 it returns to 0.
    kept_[next_] = static_cast<float>(seconds);
    next_ = (next_ + 1) % kKept;
  }
}

double RoundTrips::Percentile(double percent) const {
  return NearestRankPercentile({kept_.begin(), kept_.end()}, percent);
}

double NearestRankPercentile(std::vector<double> values, double percent) {
  if (values.empty()) return 0;
  const double share = std::clamp(percent, 0.0, 100.0) / 100.0;
  const auto rank = static_cast<std::size_t>(
      std::ceil(share * static_cast<double>(values.size())));
  // 50 percent of 5 values: ceil(2.5) is rank 3, index 2. Rank 0, from 0 percent, takes the
  // smallest.
  const std::size_t index = rank == 0 ? 0 : rank - 1;
  // Partial ordering suffices, since only the value at index is read.
  std::nth_element(values.begin(),
                   values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

void CountOne(int32_t& counter) {
  if (counter < std::numeric_limits<int32_t>::max()) ++counter;
}

}  // namespace kolvar
