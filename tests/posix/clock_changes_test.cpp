// Where a wait must wake because the local time's offset from UTC changes.
#include "platform/posix/clock_changes.h"

#include <limits>

#include "gtest/gtest.h"

namespace kolvar {
namespace {

// One hour forward at second 1000, as a change to summer time.
long Offset(time_t t) { return t < 1000 ? 3600 : 7200; }

struct OffsetCase {
  const char* name;
  double now;
  double within;
  double expected;
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

class OffsetChange : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(OffsetChange, SleepsNoFurtherThanTheChange) {
  const OffsetCase& c = GetParam();
  EXPECT_DOUBLE_EQ(SecondsUntilOffsetChange(c.now, c.within, Offset),
                   c.expected);
}

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, OffsetChange,
    ::testing::Values(OffsetCase{"NoneWithin", 990.5, 3.0, 3.0},
                      OffsetCase{"WithinAReplyWait", 998.25, 3.0, 1.75},
                      OffsetCase{"JustAfterTheLimit", 999.5, 0.4, 0.4},
                      OffsetCase{"AtTheLimit", 999.5, 0.5, 0.5},
                      OffsetCase{"NoLimitStillWakesForIt", 998.25, kNoLimit,
                                 1.75},
                      OffsetCase{"AlreadyChanged", 1000.0, 3.0, 3.0},
                      OffsetCase{"DaysAhead", 100.0, 3.0, 3.0},
                      OffsetCase{"NoTime", 999.0, 0.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalOffsetChanges, ALimitWithoutChangeComesBackWhole) {
  LocalOffsetChanges changes;
  // Whatever the zone, a change never lies within a few milliseconds of
  // two calls in a row.
  const double first = changes.Limit(0.005);
  EXPECT_GT(first, 0.0);
  EXPECT_LE(first, 0.005);
  EXPECT_EQ(changes.Limit(kNoLimit), kNoLimit) << "a wait without a limit";
  EXPECT_EQ(changes.Limit(0.0), 0.0);
}

}  // namespace
}  // namespace kolvar
