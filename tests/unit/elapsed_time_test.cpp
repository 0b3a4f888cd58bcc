// The elapsed-time rule on the seconds-since-midnight clock, and the time a
// wait may sleep before its limit shows on that clock.
#include "protocol/elapsed_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kolvar {
namespace {

// The host's clock: single precision, back to 0 at midnight, never 86,400.
float Reading(double seconds_of_day) {
  static const float kLastReading = std::nextafter(86400.0f, 0.0f);
  const double day = std::fmod(seconds_of_day, kSecondsPerDay);
  return std::min(static_cast<float>(day), kLastReading);
}

struct SleepCase {
  const char* name;
  float start;
  float now;
  double limit;
  Reached reached;
  // Real seconds from the reading now until the first instant at which the
  // clock's reading meets the limit, worked out by hand.
  double needed;
};

void PrintTo(const SleepCase& c, std::ostream* os) { *os << c.name; }

class SleepBeforeLimit : public ::testing::TestWithParam<SleepCase> {};

// Whatever instant lies behind the reading now, waking after the sleep
// reads a time that meets the limit, and no later than two steps of the
// clock's reading after the first instant that does.
TEST_P(SleepBeforeLimit, WakesOnAReadingThatMeetsTheLimit) {
  const SleepCase& c = GetParam();
  const double sleep = SecondsUntilElapsed(c.start, c.now, c.limit, c.reached);
  EXPECT_GE(sleep, 0.0);
  const double below = c.now - std::nextafter(c.now, 0.0f);
  const double above = std::nextafter(c.now, INFINITY) - c.now;
  for (const double instant : {c.now - below / 2 + below / 1024, 1.0 * c.now,
                               c.now + above / 2 - above / 1024}) {
    ASSERT_EQ(Reading(instant), c.now) << "the instant lies behind the reading";
    EXPECT_TRUE(
        HasElapsed(c.start, Reading(instant + sleep), c.limit, c.reached))
        << "woken at " << instant + sleep;
  }
  if (c.needed == 0) {
    EXPECT_EQ(sleep, 0.0);
  } else {
    EXPECT_LE(sleep, c.needed + 2 * above) << "not much later than needed";
    EXPECT_GE(sleep, c.needed - below);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SleepBeforeLimit,
    ::testing::Values(
        SleepCase{"ReplyTimeOut", 1000.0f, 1000.0f, 3.0, Reached::kMoreThan,
                  3.0},
        SleepCase{"PartWay", 1000.0f, 1001.5f, 3.0, Reached::kMoreThan, 1.5},
        SleepCase{"Passed", 1000.0f, 1003.5f, 3.0, Reached::kMoreThan, 0},
        SleepCase{"ExactlyThreeIsNotMore", 1000.0f, 1003.0f, 3.0,
                  Reached::kMoreThan, 0.0000305},
        SleepCase{"ExactlyOneIsEnoughForAWait", 1000.0f, 1001.0f, 1.0,
                  Reached::kAtLeast, 0},
        SleepCase{"ZeroSeconds", 500.25f, 500.25f, 0.0, Reached::kAtLeast, 0},
        SleepCase{"TwoSecondsBeforeMidnight", 86398.0f, 86398.0f, 3.0,
                  Reached::kMoreThan, 3.0},
        SleepCase{"AfterMidnightAlready", 86398.0f, 0.5f, 3.0,
                  Reached::kMoreThan, 0.50000006},
        SleepCase{"WaitOverMidnight", 86399.5f, 86399.5f, 1.0,
                  Reached::kAtLeast, 1.0},
        // The limit falls on the day's last reading, which is not more than
        // it: the time-out shows only at midnight.
        SleepCase{"LimitOnTheLastReading", 86396.9921875f, 86396.9921875f, 3.0,
                  Reached::kMoreThan, 3.0078125},
        SleepCase{"CoarseReadingsLateInTheDay", 86000.5f, 86001.0078125f, 0.5,
                  Reached::kAtLeast, 0},
        SleepCase{"StepChangesOnTheWay", 65534.0f, 65534.0f, 3.0,
                  Reached::kMoreThan, 3.0039},
        SleepCase{"AtMidnight", 0.0f, 0.0f, 0.5, Reached::kAtLeast, 0.5},
        // A reading below the start is a day gone round: long past.
        SleepCase{"ClockSetBack", 1000.0f, 999.0f, 3.0, Reached::kMoreThan, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SleepBeforeLimitEdges, AnUndefinedLimitDoesNotSleep) {
  EXPECT_EQ(SecondsUntilElapsed(10.0f, 10.0f,
                                std::numeric_limits<double>::quiet_NaN(),
                                Reached::kAtLeast),
            0.0);
}

TEST(SleepBeforeLimitEdges, AnEndlessLimitSleepsUntilAnEvent) {
  EXPECT_TRUE(std::isinf(
      SecondsUntilElapsed(10.0f, 10.0f, std::numeric_limits<double>::infinity(),
                          Reached::kAtLeast)));
}

}  // namespace
}  // namespace kolvar
