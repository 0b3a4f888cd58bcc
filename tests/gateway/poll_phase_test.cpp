#include "gateway/poll_phase.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kolvar::gateway {
namespace {

// Scales named in a row, as a site names its lanes, start their polls
// spread over the interval rather than in step.
TEST(PollPhase, SpreadsNamesInARowOverTheInterval) {
  for (const KV_SYNCRATE_ENUM rate : {kvSync1PerSec, kvSync10PerSec}) {
    const double interval = 1.0 / static_cast<double>(rate);
    std::array<int, 10> tenths{};
    for (int i = 1; i <= 200; ++i) {
      const std::string name = "lane-" + std::to_string(i);
      const double phase = PollPhaseSeconds(name, rate);
      ASSERT_GE(phase, 0) << name;
      ASSERT_LT(phase, interval) << name;
      EXPECT_EQ(phase, PollPhaseSeconds(name, rate)) << name;
      ++tenths[static_cast<std::size_t>(phase / interval * 10)];
    }
    for (const int count : tenths) {
      EXPECT_GT(count, 5) << "rate " << rate;
      EXPECT_LT(count, 40) << "rate " << rate;
    }
  }
}

TEST(PollPhase, NoneForAScalePolledAsFastAsItCan) {
  EXPECT_EQ(PollPhaseSeconds("lane-1", kvSyncFastest), 0);
}

}  // namespace
}  // namespace kolvar::gateway
