// The counters of the link's health after a scripted run, and the
// percentile they give of the round trips.
#include <gtest/gtest.h>

#include "kolvar/automation.h"
#include "kolvar/property_file.h"
#include "protocol/link_counters.h"
#include "support/rig.h"

namespace kolvar {
namespace {

using testing::Rig;
using testing::StatusReply;
using testing::WeightReply;

// The rank is percent of the count, rounded up and at least 1, in sorted order. For {3, 1, 2} at
// 50 that is 1.5, rounded up to 2, which gives the value 2; at 99 it is 2.97, so the third. An
// empty list gives 0.
TEST(NearestRankPercentile, IsTheSmallestValueThatShareDoesNotExceed) {
  struct Case {
    std::vector<double> values;
    double percent;
    double expected;
  };
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  const std::vector<Case> cases = {
      {{}, 99, 0},         {{7}, 99, 7},      {{3, 1, 2}, 99, 3},
      {{3, 1, 2}, 50, 2},  {{3, 1, 2}, 0, 1}, {hundred, 99, 99},
      {hundred, 100, 100}, {hundred, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestRankPercentile(c.values, c.percent), c.expected)
        << c.values.size() << " values at " << c.percent;
  }
}

TEST(RoundTrips, KeepsTheLatestOnly) {
  RoundTrips trips;
  EXPECT_EQ(trips.Last(), 0);
  EXPECT_EQ(trips.Percentile(99), 0);
  trips.Add(5.0);  // pushed out by what follows
  // Filling every kept place with 1.0 leaves no room for the 5.0, so the largest value drops to
  // 1.0.
  for (std::size_t i = 0; i < RoundTrips::kKept; ++i) trips.Add(1.0);
  EXPECT_EQ(trips.Percentile(100), 1.0);
  trips.Add(2.0);
  EXPECT_EQ(trips.Last(), 2.0);
  EXPECT_EQ(trips.Percentile(100), 2.0);
}

TEST(CountOne, StopsAtTheLargestValue) {
  // The first call reaches the maximum and the second must stay there, as adding one more would
  // overflow a signed integer, which is undefined.
  int32_t n = std::numeric_limits<int32_t>::max() - 1;
  CountOne(n);
  CountOne(n);
  EXPECT_EQ(n, std::numeric_limits<int32_t>::max());
}

// Field order matters, as CountsByName and the expected values fill it by position.
struct Counts {
  int32_t requests, good, timeouts, malformed, refused, link_errors, closings,
      reconnections;
  bool operator==(const Counts&) const = default;
};

void PrintTo(const Counts& c, std::ostream* os) {
  *os << "requests " << c.requests << ", good " << c.good << ", timeouts "
      << c.timeouts << ", malformed " << c.malformed << ", refused "
      << c.refused << ", link errors " << c.link_errors << ", closings "
      << c.closings << ", reconnections " << c.reconnections;
}

// By name, as a console or a script reads them.
Counts CountsByName(Kolvar& k) {
  // std::get throws if the property is not held as an int32_t, so the counters' type is checked
  // along with their values.
  auto get = [&](const char* name) {
    return std::get<int32_t>(GetProperty(k, name));
  };
  return {get("RequestCount"),      get("GoodReplyCount"),
          get("TimeoutCount"),      get("MalformedReplyCount"),
          get("RefusedReplyCount"), get("LinkErrorCount"),
          get("ClosingCount"),      get("ReconnectionCount")};
}

// Good, refused, silent, malformed and dropped replies over TCP, a closing
// after the third failure in a row and an opening again.
TEST(Counters, CountAScriptedRunOfEveryOutcome) {
  Rig rig;
  KolvarTestAccess::UseClock(rig.k, [&] { return rig.host.Now(); });
  rig.k.SetCommType(kvTCPClient);
  rig.scale.delay_passes = 50;  // the probe's round trip is the slowest
  ASSERT_EQ(rig.Open(), 1);
  rig.scale.delay_passes = 2;
  float w = 0;
  EXPECT_TRUE(rig.k.GetStdWt(w));

  rig.scale.replies['W'] = "\n?\r\x03";
  EXPECT_FALSE(rig.k.GetStdWt(w));
  rig.scale.silent = true;
  EXPECT_FALSE(rig.k.GetStdWt(w));
  rig.scale.silent = false;
  rig.scale.replies['W'] = "#*\r\x03";
  EXPECT_FALSE(rig.k.GetStdWt(w));
  // The refusal, the silence and the malformed reply are failures of different kinds, yet they add
  // up to one run that closes the link.
  EXPECT_EQ(rig.k.ConnectStatus(), 0) << "closed after three failures";

  rig.scale.replies['W'] = WeightReply("   12.34 lb", "00");
  ASSERT_EQ(rig.Open(), 1);
  // Half a reply, then the peer resets the connection.
  rig.scale.silent = true;
  rig.host.After(0.005, [&] {
    rig.host.socket->Receive("\n   12.3");
    rig.host.socket->RaiseError(10054);
  });
  EXPECT_FALSE(rig.k.GetStdWt(w));

  // Seven requests: two opening probes and five weighings. Both probes and the first weighing are
  // good, which makes 3; the other four weighings give one refusal, one time-out, one malformed
  // reply and one link error.
  EXPECT_EQ(CountsByName(rig.k), (Counts{7, 3, 1, 1, 1, 1, 1, 1}));
  // With three good replies the 99th percentile has rank 3, 2.97 rounded up, so it is the slowest,
  // the first probe's 50. The time-out has added no round trip, or the result would be far larger.
  EXPECT_NEAR(rig.k.RoundTrip99(), 50.0f, 2.0f);
  EXPECT_GT(rig.k.LastRoundTrip(), 0.0f);
  EXPECT_LT(rig.k.LastRoundTrip(), 5.0f) << "the reopening's quick probe";

  CallMethod(rig.k, "ResetCounters");
  EXPECT_EQ(CountsByName(rig.k), (Counts{0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rig.k.LastRoundTrip(), 0.0f);
  EXPECT_EQ(rig.k.RoundTrip99(), 0.0f);
  rig.scale.silent = false;
  ASSERT_TRUE(rig.k.GetStdWt(w));
  EXPECT_EQ(rig.k.GoodReplyCount(), 1) << "counting goes on";
}

TEST(Counters, SerialLineErrorsAndTheLayerAboveAgree) {
  testing::FakeHost host;
  Scale scale(host);
  testing::ScriptedScale sim;
  sim.replies = {{'S', StatusReply("00")},
                 {'W', WeightReply("   1.000 kg", "00")}};
  sim.Attach(host, *host.serial);
  ASSERT_TRUE(scale.Open().ok());
  // Raised while no reply is being collected, the error is counted but does not spoil the weighing
  // that follows.
  host.serial->RaiseCommEvent(SerialPort::kEventFrame);
  ASSERT_TRUE(scale.Weigh().ok());
  const Counters c = scale.ReadCounters();
  EXPECT_EQ(c.requests, 2);
  EXPECT_EQ(c.good_replies, 2);
  EXPECT_EQ(c.link_errors, 1);
  EXPECT_EQ(c.reconnections, 0);
  EXPECT_GE(c.round_trip_99, c.last_round_trip);
  scale.ResetCounters();
  EXPECT_EQ(scale.ReadCounters().requests, 0);
}

// Counters are no settings: a saved control holds none of them.
TEST(Counters, AreNeverSaved) {
  Rig rig;
  ASSERT_EQ(rig.Open(), 1);
  float w = 0;
  ASSERT_TRUE(rig.k.GetStdWt(w));
  // The count must be above zero, so that a file that merely left out zeros could not pass.
  ASSERT_GT(rig.k.RequestCount(), 0);
  PropertyFile saved;
  rig.k.WriteProperties(saved);
  for (const auto& [key, value] : saved.entries()) {
    for (const char* counter :
         {"RequestCount", "GoodReplyCount", "TimeoutCount",
          "MalformedReplyCount", "RefusedReplyCount", "LinkErrorCount",
          "ClosingCount", "ReconnectionCount", "LastRoundTrip",
          "RoundTrip99"}) {
      EXPECT_NE(key, counter);
    }
  }
}

}  // namespace
}  // namespace kolvar
