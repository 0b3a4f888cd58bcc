// The settled weight: the pure rule reading by reading, and the control
// applying it to weight replies on the fake host.
#include "updates/settling.h"

#include <gtest/gtest.h>

#include "support/rig.h"

namespace kolvar {
namespace {

using D = SettleDecision;

// value, motion, at zero, seconds; units lb, division 0.01.
struct In {
  double value;
  bool motion = false;
  bool zero = false;
  double seconds = 0;
  bool weight = true;
  KV_UOM_ENUM units = kvPounds;
};

struct RunCase {
  std::string name;
  SettlingRule rule;
  std::vector<In> readings;
  std::vector<D> decisions;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

SettlingRule Count(int32_t n) {
  SettlingRule rule;
  rule.count = n;
  return rule;
}

SettlingRule WithZeroReturn(SettlingRule rule) {
  rule.zero_return = true;
  return rule;
}

SettlingRule Time(double seconds) {
  SettlingRule rule;
  rule.seconds = seconds;
  return rule;
}

SettlingRule InUnits(SettlingRule rule, double tolerance) {
  rule.tolerance = tolerance;
  rule.tolerance_in_units = true;
  return rule;
}

class Run : public ::testing::TestWithParam<RunCase> {};

TEST_P(Run, DecidesReadingByReading) {
  const RunCase& c = GetParam();
  SettlingRun run;
  std::vector<D> decisions;
  for (const In& in : c.readings) {
    SettlingReading r;
    r.value = in.value;
    r.units = in.units;
    r.division = 0.01;
    r.in_motion = in.motion;
    r.at_zero = in.zero;
    r.is_weight = in.weight;
    r.seconds = in.seconds;
    decisions.push_back(run.Feed(c.rule, r));
  }
  EXPECT_EQ(decisions, c.decisions);
}

const D U = D::kUnsettled;
const D S = D::kSettled;
const D K = D::kStillSettled;
const D H = D::kHeld;

INSTANTIATE_TEST_SUITE_P(
    Cases, Run,
    ::testing::Values(
        // A load that swings in motion, then rests within one division.
        RunCase{"OscillatesThenSettles",
                Count(3),
                {{1.80, true},
                 {1.20, true},
                 {1.35},
                 {1.28},
                 {1.31},
                 {1.30},
                 {1.31},
                 {1.30}},
                {U, U, U, U, U, U, S, K}},
        // Without the motion bit, but creeping two divisions a reading.
        RunCase{"CreepsAndNeverSettles",
                Count(3),
                {{1.00}, {1.02}, {1.04}, {1.06}, {1.08}, {1.10}},
                {U, U, U, U, U, U}},
        RunCase{"TheMotionBitBreaksTheRun",
                Count(3),
                {{2.00}, {2.00}, {2.00, true}, {2.00}, {2.00}, {2.00}},
                {U, U, U, U, U, S}},
        // The spread of the whole run counts, not the step between two.
        RunCase{"TheRunsSpreadCountsNotItsSteps",
                Count(4),
                {{2.00}, {2.01}, {2.02}, {2.02}, {2.02}, {2.02}},
                {U, U, U, U, U, S}},
        RunCase{"OverCapacityBreaksTheRun",
                Count(2),
                {{0, false, false, 0, false},
                 {0, false, false, 0, false},
                 {5.00},
                 {5.00}},
                {U, U, U, S}},
        RunCase{"ForATime",
                Time(0.5),
                {{3.00, false, false, 0.0},
                 {3.00, false, false, 0.2},
                 {3.00, false, false, 0.4},
                 {3.00, false, false, 0.5},
                 {3.00, false, false, 0.7}},
                {U, U, U, S, K}},
        RunCase{"CountAndTimeBothHold",
                [] {
                  SettlingRule r = Count(3);
                  r.seconds = 1.0;
                  return r;
                }(),
                {{3.00, false, false, 0.0},
                 {3.00, false, false, 0.1},
                 {3.00, false, false, 0.2},
                 {3.00, false, false, 1.0}},
                {U, U, U, S}},
        RunCase{"ToleranceInUnits",
                InUnits(Count(3), 0.05),
                {{4.00}, {4.04}, {4.02}, {4.10}},
                {U, U, S, U}},
        RunCase{"NewUnitsStartANewRun",
                Count(2),
                {{2.00}, {2.00, false, false, 0, true, kvKilograms}},
                {U, U}},
        // The same load, lifted and set down again, is not told twice; a
        // return to zero lets the next one through.
        RunCase{"ZeroReturnHoldsTheSameLoad",
                WithZeroReturn(Count(2)),
                {{2.00},
                 {2.00},
                 {2.00, true},
                 {2.00},
                 {2.00},
                 {0.00, false, true},
                 {0.00, false, true},
                 {2.50},
                 {2.50}},
                {U, S, U, U, H, U, S, U, S}},
        // A reading near zero in motion on the way is a return too.
        RunCase{"ZeroReturnSeenInPassing",
                WithZeroReturn(Count(2)),
                {{2.00}, {2.00}, {0.00, true, true}, {3.00}, {3.00}},
                {U, S, U, U, S}},
        RunCase{"WithoutZeroReturnEverySettlingIsTold",
                Count(2),
                {{2.00}, {2.00}, {2.00, true}, {2.00}, {2.00}},
                {U, S, U, U, S}},
        RunCase{"OffDecidesNothing",
                SettlingRule{},
                {{2.00}, {2.00}, {2.00}},
                {U, U, U}}),
    [](const auto& info) { return info.param.name; });

TEST(DivisionOfWeightField, IsTheStepOfTheLastDigit) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"   12.34 lb", 0.01},
      {"  -0.500 kg", 0.001},
      {"    5443 g", 1},
      {"  10 lb 4.5 oz", 0.1},
      {" 1234.5 MM", 0.1},
      {"^^^^^^^^ kg", 1},
      {"", 1},
      {"  12.345 lb", 0.001}};
  for (const auto& [field, division] : cases) {
    EXPECT_DOUBLE_EQ(DivisionOfWeightField(field), division) << field;
  }
}

// ---- The control on the fake host -----------------------------------------

using testing::Rig;
using testing::WeightReply;

// A rig whose steady clock is the fake host's, with the link open.
struct SettlingRig : Rig {
  SettlingRig() {
    KolvarTestAccess::UseClock(k, [this] { return host.Now(); });
    EXPECT_EQ(Open(), 1);
    host.events.clear();
  }
  // One GetStdWt answered with this field and status.
  void Weigh(const std::string& field, const std::string& status = "00") {
    scale.replies['W'] = WeightReply(field, status);
    float w = 0;
    ASSERT_TRUE(k.GetStdWt(w));
  }
};

TEST(SettledWeight, AnOscillatingLoadSettlesOnceWithItsReading) {
  SettlingRig rig;
  rig.k.SetSettleCount(3);
  std::vector<std::string> seen;
  rig.host.on_scale_comm = [&](Kolvar& k) {
    if (k.ScaleCommEvent() == kEventSettled) {
      seen.push_back(k.WtString() + (k.Settled() ? " settled" : " unsettled"));
    }
  };
  for (const char* field : {"    1.80 lb", "    1.20 lb"})
    rig.Weigh(field, "10");
  for (const char* field : {"    1.35 lb", "    1.28 lb", "    1.31 lb",
                            "    1.30 lb", "    1.31 lb", "    1.30 lb"}) {
    rig.Weigh(field);
  }
  EXPECT_EQ(seen, std::vector<std::string>{"    1.31 lb settled"});
  EXPECT_EQ(rig.host.events, std::vector<int16_t>{kEventSettled});
  EXPECT_TRUE(rig.k.Settled());
  rig.Weigh("    1.30 lb", "10");
  EXPECT_FALSE(rig.k.Settled()) << "in motion again";
}

TEST(SettledWeight, ALoadThatNeverSettlesRaisesNothing) {
  SettlingRig rig;
  rig.k.SetSettleCount(3);
  rig.k.SetSettleTime(500);
  for (int i = 0; i < 20; ++i) {
    const std::string field = "    " + std::to_string(100 + 2 * i) + " g";
    rig.Weigh(field);
  }
  EXPECT_TRUE(rig.host.events.empty());
  EXPECT_FALSE(rig.k.Settled());
}

TEST(SettledWeight, TheTimeRuleRunsOnTheSteadyClock) {
  SettlingRig rig;
  rig.k.SetSettleTime(1000);
  int weighings = 0;
  while (rig.host.events.empty() && weighings < 1000) {
    rig.Weigh("   2.500 kg");
    ++weighings;
  }
  ASSERT_EQ(rig.host.events, std::vector<int16_t>{kEventSettled});
  // Each weighing takes a few passes of 1 ms on the fake clock.
  EXPECT_GT(weighings, 100);
}

TEST(SettledWeight, TheZeroReturnRuleHoldsTheSameLoadBack) {
  SettlingRig rig;
  rig.k.SetSettleCount(2);
  rig.k.SetSettleZeroReturn(kTrue);
  auto settle = [&](const char* field, const char* status = "00") {
    rig.Weigh(field, "10");
    rig.Weigh(field, status);
    rig.Weigh(field, status);
  };
  settle("   12.34 lb");
  settle("   12.34 lb");  // lifted and set down: the same load
  settle("    0.00 lb", "20");
  settle("    7.00 lb");
  EXPECT_EQ(rig.host.events, (std::vector<int16_t>{kEventSettled, kEventSettled,
                                                   kEventSettled}));
}

// Off by default: the replies raise exactly the classic events, and the
// update loop's traffic is the same.
TEST(SettledWeight, OffByDefaultChangesNothing) {
  SettlingRig rig;
  EXPECT_EQ(rig.k.SettleCount(), 0);
  EXPECT_EQ(rig.k.SettleTime(), 0);
  EXPECT_EQ(rig.k.SettleTolerance(), 1.0f);
  rig.k.SetWtNotification(kvEveryWeight);
  for (int i = 0; i < 5; ++i) rig.Weigh("    5.00 lb");
  EXPECT_EQ(rig.host.events, std::vector<int16_t>(5, kEventWeight));
  EXPECT_FALSE(rig.k.Settled());
}

TEST(SettledWeight, ANewLinkForgetsTheRun) {
  SettlingRig rig;
  rig.k.SetSettleCount(3);
  rig.Weigh("    5.00 lb");
  rig.Weigh("    5.00 lb");
  rig.Close();
  ASSERT_EQ(rig.Open(), 1);
  rig.Weigh("    5.00 lb");
  EXPECT_TRUE(rig.host.events.empty());
  rig.Weigh("    5.00 lb");
  rig.Weigh("    5.00 lb");
  EXPECT_EQ(rig.host.events, std::vector<int16_t>{kEventSettled});
}

TEST(SettledWeight, SettingsOutOfRangeAreRefused) {
  Rig rig;
  EXPECT_THROW(rig.k.SetSettleCount(-1), Error);
  EXPECT_THROW(rig.k.SetSettleTime(-5), Error);
  EXPECT_THROW(rig.k.SetSettleTolerance(-0.5f), Error);
  EXPECT_THROW(rig.k.SetSettleTolerance(std::numeric_limits<float>::infinity()),
               Error);
}

// The idiomatic layer waits for a settled reading, by the control's rule or,
// while that is off, by three readings in a row, without raising an event.
TEST(SettledWeight, WeighSettledWaitsForTheSettledReading) {
  testing::FakeHost host;
  Scale scale(host);
  KolvarTestAccess::UseClock(scale.control(), [&] { return host.Now(); });
  int weighed = 0;
  host.serial->on_output = [&](const std::string& command) {
    if (command[0] == 'S') {
      host.OnPass(host.Passes() + 2,
                  [&] { host.serial->Receive(testing::StatusReply("00")); });
      return;
    }
    ++weighed;
    const bool moving = weighed < 4;
    const std::string reply = WeightReply(
        moving ? "    3.1" + std::to_string(weighed) + " lb" : "    3.20 lb",
        moving ? "10" : "00");
    host.OnPass(host.Passes() + 2,
                [&host, reply] { host.serial->Receive(reply); });
  };
  ASSERT_TRUE(scale.Open().ok());
  const Result<Reading> settled = scale.WeighSettled(std::chrono::seconds(5));
  ASSERT_TRUE(settled.ok()) << settled.failure().reason;
  EXPECT_EQ(settled->text, "    3.20 lb");
  EXPECT_FALSE(settled->status.in_motion);
  EXPECT_EQ(weighed, 6) << "three moving, then three at rest";
  EXPECT_TRUE(host.events.empty()) << "settling is off in the control";
  EXPECT_EQ(scale.control().SettleCount(), 0);
  EXPECT_FALSE(scale.control().Settled()) << "and stays off after it";
}

// While the update loop polls, the weight may settle in a poll between the
// weighings of WeighSettled: that is its settled reading too, also under the
// zero-return rule, which still lets each load through only once.
TEST(SettledWeight, WeighSettledTakesASettlementThatAPollReached) {
  testing::FakeHost host;
  Scale scale(host);
  KolvarTestAccess::UseClock(scale.control(), [&] { return host.Now(); });
  double still_from = 0;  // the load moves until then
  host.serial->on_output = [&](const std::string& command) {
    const std::string reply = command[0] == 'S' ? testing::StatusReply("00")
                              : host.Now() < still_from
                                  ? WeightReply("    2.97 lb", "10")
                                  : WeightReply("    3.20 lb", "00");
    host.OnPass(host.Passes() + 2,
                [&host, reply] { host.serial->Receive(reply); });
  };
  Settling rule;
  rule.count = 3;
  rule.zero_return = true;
  scale.SetSettling(rule);
  scale.SetUpdates(kvSyncStdReso, kvSyncFastest);
  ASSERT_TRUE(scale.Open().ok());
  still_from = host.Now() + 0.5;
  host.RunFor(0.3);  // polling at its own pace
  // For each settled event: whether a poll raised it, outside a command.
  std::vector<bool> by_poll;
  host.on_scale_comm = [&](Kolvar& k) {
    if (k.ScaleCommEvent() == kEventSettled) {
      by_poll.push_back(KolvarTestAccess::CommandGuard(k) != kTrue);
    }
  };
  const Result<Reading> settled = scale.WeighSettled(std::chrono::seconds(2));
  ASSERT_EQ(by_poll, std::vector<bool>{true});
  ASSERT_TRUE(settled.ok()) << settled.failure().reason;
  EXPECT_EQ(settled->text, "    3.20 lb");
  EXPECT_FALSE(settled->status.in_motion);
  EXPECT_LT(host.Now() - still_from, 1.0) << "no wait for the time-out";

  const Result<Reading> again =
      scale.WeighSettled(std::chrono::milliseconds(500));
  EXPECT_FALSE(again.ok()) << "the same load is not let through twice";
  EXPECT_EQ(by_poll.size(), 1u);
}

TEST(SettledWeight, WeighSettledGivesUpWithWhatTheScaleShowed) {
  testing::FakeHost host;
  Scale scale(host);
  testing::ScriptedScale sim;
  sim.replies = {{'S', testing::StatusReply("00")},
                 {'W', WeightReply("    4.44 lb", "10")}};
  sim.Attach(host, *host.serial);
  KolvarTestAccess::UseClock(scale.control(), [&] { return host.Now(); });
  ASSERT_TRUE(scale.Open().ok());
  const Result<Reading> settled =
      scale.WeighSettled(std::chrono::milliseconds(1500));
  ASSERT_FALSE(settled.ok());
  EXPECT_EQ(settled.failure().number, 0);
  EXPECT_EQ(settled.failure().reason,
            "No settled weight within 1.5 s: the last reading was \"    "
            "4.44 lb\" in motion");
}

}  // namespace
}  // namespace kolvar
