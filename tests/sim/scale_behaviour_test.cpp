// The scale's state changes as a real scale's does: settling, zero, tare,
// units, capacity and range.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "decode.h"
#include "sim/scale_model.h"

namespace kolvar::sim {
namespace {

using namespace std::chrono_literals;

// Drives a ScaleModel through loads, zeros, tares, unit changes and over-capacity, and checks the
// snapshots and replies. No clock runs: each call is given its time, and times within a test do
// not go backwards. Answer takes a command letter, acts on the state and returns the reply; a
// Snapshot for the same moment then shows what the command did. As most tests use a one-second
// settle time, they look again one second after a load change to find the scale stable.
class ScaleBehaviour : public ::testing::Test {
 protected:
  ScaleModel m{ScaleConfig{.settle_time = 1s, .units = Units::kKilograms}};

  ScaleSnapshot At(Seconds t) const { return m.Snapshot(t); }
};

TEST_F(ScaleBehaviour, ALoadSettlesWithTheMotionBitUntilStable) {
  EXPECT_TRUE(At(0s).status.at_zero);
  m.PlaceLoad(10, 0s);
  const ScaleSnapshot moving = At(0.3s);
  EXPECT_TRUE(moving.status.in_motion);
  EXPECT_FALSE(moving.status.at_zero);
  EXPECT_NE(moving.weight, 10);
  testing::ExpectWeightMatches(m.Answer('W', 0.3s), 'W', moving);

  // The end of the settle counts as stable: a load placed at 0s with a settle time of 1s is at
  // rest at exactly 1s.
  const ScaleSnapshot settled = At(1s);
  EXPECT_FALSE(settled.status.in_motion);
  EXPECT_DOUBLE_EQ(settled.weight, 10);

  // Taking the load off starts a settle of its own, from 2s to 3s, so 2.2s is in motion and 3s is
  // at rest on zero.
  m.RemoveLoad(2s);
  EXPECT_TRUE(At(2.2s).status.in_motion);
  EXPECT_TRUE(At(3s).status.at_zero);
  EXPECT_FALSE(At(3s).status.in_motion);
}

TEST_F(ScaleBehaviour, ASettleTimeOfZeroPlacesTheLoadAtOnce) {
  // With no settle time there is no moving interval, so the snapshot at the very instant of
  // placing shows the full weight.
  m.SetSettleTime(0s);
  m.PlaceLoad(4, 0s);
  EXPECT_FALSE(At(0s).status.in_motion);
  EXPECT_DOUBLE_EQ(At(0s).weight, 4);
  EXPECT_THROW(m.SetSettleTime(-1s), std::invalid_argument);
  EXPECT_THROW(m.PlaceLoad(-1, 0s), std::invalid_argument);
}

TEST_F(ScaleBehaviour, ZeroActsOnlyWhenStableAndInRange) {
  m.PlaceLoad(2, 0s);
  m.Answer('Z', 0.5s);  // in motion: refused
  // The weight is read once the load is stable, to show that the refused Z was dropped and not
  // kept until the motion ended. Refusal for motion does not raise the zero error either.
  EXPECT_DOUBLE_EQ(At(1s).weight, 2);
  EXPECT_FALSE(At(1s).status.zero_error);

  m.Answer('Z', 1s);
  EXPECT_TRUE(At(1s).status.at_zero);
  EXPECT_DOUBLE_EQ(At(1s).weight, 0);

  m.PlaceLoad(5, 1s);  // 5 kg is beyond the 3 kg zero range
  const std::string refused = m.Answer('Z', 2s);
  EXPECT_TRUE(At(2s).status.zero_error);
  // The zero taken at 2 kg still holds after the refusal: 5 - 2 = 3. Had the second Z acted, this
  // would be 0.
  EXPECT_DOUBLE_EQ(At(2s).weight, 3);
  testing::ExpectStatusMatches(refused, At(2s));

  m.RemoveLoad(2s);  // the zero set at 2 kg makes this -2 kg: under capacity
  EXPECT_TRUE(At(3s).status.under_capacity);
  EXPECT_FALSE(At(3s).weight_shown);
  // Being under capacity does not stop a zero. On the empty platter it takes back the 2 kg offset,
  // which clears the earlier zero error as well.
  m.Answer('Z', 3s);
  EXPECT_FALSE(At(3s).status.zero_error);
  EXPECT_FALSE(At(3s).status.under_capacity);
  EXPECT_TRUE(At(3s).status.at_zero);
}

TEST_F(ScaleBehaviour, TareGoesNetAndZeroGoesBackToGross) {
  m.PlaceLoad(1.5, 0s);
  m.Answer('T', 0.5s);  // in motion: refused
  EXPECT_FALSE(At(1s).status.net_mode);

  m.Answer('T', 1s);
  EXPECT_TRUE(At(1s).status.net_mode);
  // The tare takes the whole gross weight, so the net is 1.5 - 1.5 = 0.
  EXPECT_DOUBLE_EQ(At(1s).weight, 0);
  EXPECT_DOUBLE_EQ(At(1s).tare_kg, 1.5);
  EXPECT_FALSE(At(1s).status.at_zero);  // the centre of zero is gross

  // PlaceLoad sets the total on the platter and does not add to it: 4 - 1.5 = 2.5, where adding
  // would give 5.5 - 1.5 = 4.
  m.PlaceLoad(4, 1s);
  EXPECT_DOUBLE_EQ(At(2s).weight, 2.5);
  m.RemoveLoad(2s);
  EXPECT_DOUBLE_EQ(At(3s).weight, -1.5);
  m.Answer('T', 3s);  // nothing to tare on an empty platter: refused
  EXPECT_TRUE(At(3s).status.net_mode);
  EXPECT_DOUBLE_EQ(At(3s).weight, -1.5);
  m.Answer('Z', 3s);  // zero clears the tare
  EXPECT_FALSE(At(3s).status.net_mode);
  EXPECT_DOUBLE_EQ(At(3s).weight, 0);

  // This time the platter is loaded when Z comes, so the zero has to take up the 1 kg as well as
  // drop the tare. Without both, the scale would not be at zero in gross mode.
  m.PlaceLoad(1, 3s);
  m.Answer('T', 4s);
  m.Answer('Z', 4s);  // zero clears the tare too
  EXPECT_FALSE(At(4s).status.net_mode);
  EXPECT_TRUE(At(4s).status.at_zero);
}

TEST_F(ScaleBehaviour, TareIsRefusedBelowZeroAndBeyondCapacity) {
  m.PlaceLoad(1, 0s);
  // Zeroing with 1 kg on the platter is what lets the gross weight go negative once the load is
  // removed.
  m.Answer('Z', 1s);
  m.RemoveLoad(1s);  // gross -1 kg
  m.Answer('T', 2s);
  EXPECT_FALSE(At(2s).status.net_mode);

  // The command comes a full settle time after the push, so it is the capacity and not motion that
  // refuses the tare.
  m.PushOverCapacity(2s);
  m.Answer('T', 3s);
  EXPECT_TRUE(At(3s).status.over_capacity);
  EXPECT_FALSE(At(3s).status.net_mode);
}

// A refused Z or T changes nothing, and its reply says why: the motion bit,
// the zero error bit, the capacity bits, or for a tare with nothing to tare
// the centre of zero or gross mode.
TEST(ScaleRefusals, ARefusedZeroOrTareChangesNothingAndItsReplySaysWhy) {
  // One row of the table: how to bring a fresh scale to the point of refusal, the command to send,
  // and the flags its reply must carry.
  struct Case {
    const char* name;
    // Readies the scale and returns the time of the command.
    std::function<Seconds(ScaleModel&)> prepare;
    char command;
    // The complete expected status, not just the telling bit. It is compared as encoded bytes, so
    // a flag left out here must be clear in the reply.
    StatusFlags reply;
  };
  const Case cases[] = {
      {"zero in motion",
       [](ScaleModel& m) {
         m.PlaceLoad(2, 0s);
         return Seconds(0.5s);
       },
       'Z', StatusFlags{.in_motion = true}},
      // Each Z answers for itself: an earlier zero error is not repeated.
      {"zero in motion after a zero error",
       [](ScaleModel& m) {
         // The Z at 1s is refused for range and raises the zero error. The new load then starts a
         // settle from 1s to 2s, so the Z at 1.5s must report motion alone.
         m.PlaceLoad(5, 0s);
         m.Answer('Z', 1s);
         m.PlaceLoad(2, 1s);
         return Seconds(1.5s);
       },
       'Z', StatusFlags{.in_motion = true}},
      {"zero beyond the zero range",
       [](ScaleModel& m) {
         m.PlaceLoad(5, 0s);
         return Seconds(1s);
       },
       'Z', StatusFlags{.zero_error = true}},
      {"zero over capacity",
       [](ScaleModel& m) {
         // High range is set together with over capacity. Z adds the zero error to them, while T
         // in the last row does not.
         m.PushOverCapacity(0s);
         return Seconds(1s);
       },
       'Z',
       StatusFlags{
           .over_capacity = true, .high_range = true, .zero_error = true}},
      {"tare in motion",
       [](ScaleModel& m) {
         m.PlaceLoad(2, 0s);
         return Seconds(0.5s);
       },
       'T', StatusFlags{.in_motion = true}},
      {"tare at zero", [](ScaleModel&) { return Seconds(0s); }, 'T',
       StatusFlags{.at_zero = true}},
      {"tare at zero in net mode",
       [](ScaleModel& m) {
         // Tare 1.5 kg, then empty the platter: the net weight is -1.5, but the centre of zero
         // goes by the gross weight, so both flags are set.
         m.PlaceLoad(1.5, 0s);
         m.Answer('T', 1s);
         m.RemoveLoad(1s);
         return Seconds(2s);
       },
       'T', StatusFlags{.at_zero = true, .net_mode = true}},
      {"tare below zero",
       [](ScaleModel& m) {
         // The gross weight ends at -0.05 kg, below zero yet not far enough to be under capacity.
         // No flag describes that, so a reply with all of them clear is the expected answer.
         m.PlaceLoad(0.05, 0s);
         m.Answer('Z', 1s);
         m.RemoveLoad(1s);
         return Seconds(2s);
       },
       'T', StatusFlags{}},
      {"tare under capacity",
       [](ScaleModel& m) {
         // The same steps as the row before with 1 kg instead of 0.05 kg; -1 kg is far enough down
         // to set under capacity.
         m.PlaceLoad(1, 0s);
         m.Answer('Z', 1s);
         m.RemoveLoad(1s);
         return Seconds(2s);
       },
       'T', StatusFlags{.under_capacity = true}},
      {"tare over capacity",
       [](ScaleModel& m) {
         m.PushOverCapacity(0s);
         return Seconds(1s);
       },
       'T', StatusFlags{.over_capacity = true, .high_range = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each row keeps zeros, tares and errors from leaking into the next one.
    ScaleModel m{ScaleConfig{.settle_time = 1s, .units = Units::kKilograms}};
    const Seconds now = c.prepare(m);
    // Both snapshots use the time of the command, so a difference between them can come from the
    // command alone and not from a load still settling.
    const ScaleSnapshot before = m.Snapshot(now);
    const std::string reply = m.Answer(c.command, now);
    const ScaleSnapshot after = m.Snapshot(now);
    EXPECT_EQ(after.status_bytes, EncodeStatusBytes(c.reply));
    testing::ExpectStatusMatches(reply, after);
    // Exact comparison of the doubles is right here, because a refused command must leave the
    // values untouched rather than recompute them.
    EXPECT_EQ(after.gross_kg, before.gross_kg);
    EXPECT_EQ(after.tare_kg, before.tare_kg);
    EXPECT_EQ(after.status.net_mode, before.status.net_mode);
  }
}

TEST_F(ScaleBehaviour, UnitsCycleInOrderAndConvertTheWeight) {
  m.SetSettleTime(0s);
  m.PlaceLoad(0.45359237 * 2.5, 0s);  // 2.5 lb
  // Starting from kilograms, five presses of U visit each unit and end where they began. The load
  // is 1.13398 kg, so 1134 g and 1.134 kg show that the weight is rounded for display; 2.5 lb is
  // 40 oz, and pounds-and-ounces gives its weight in ounces too.
  const std::pair<Units, double> expected[] = {{Units::kGrams, 1134},
                                               {Units::kOunces, 40},
                                               {Units::kPoundsOunces, 40},
                                               {Units::kPounds, 2.5},
                                               {Units::kKilograms, 1.134}};
  for (const auto& [units, weight] : expected) {
    m.Answer('U', 0s);
    EXPECT_EQ(At(0s).units, units);
    EXPECT_DOUBLE_EQ(At(0s).weight, weight) << UnitsName(units);
  }
}

TEST_F(ScaleBehaviour, OverCapacityShowsInStatusAndField) {
  m.PushOverCapacity(0s);
  const ScaleSnapshot s = At(1s);
  EXPECT_TRUE(s.status.over_capacity);
  EXPECT_TRUE(s.status.high_range);
  EXPECT_FALSE(s.weight_shown);
  // An over-capacity W reply still names its unit, but carets fill the place of the digits, so the
  // decoded value is 0.
  const auto r = ReadWeightReply(m.Answer('W', 1s));
  EXPECT_EQ(r->text, "^^^^^^^^ kg");
  EXPECT_EQ(r->units, kvKilograms);
  EXPECT_EQ(r->value, 0);
  EXPECT_EQ(ReadWeightReply(m.Answer('M', 1s))->text, "^^^^^^^^ MM");

  // The new load replaces the one that was over capacity.
  m.PlaceLoad(150, 1s);  // at capacity exactly is still weighed
  EXPECT_FALSE(At(2s).status.over_capacity);
  EXPECT_DOUBLE_EQ(At(2s).weight, 150);
}

// The threshold of 60 kg itself belongs to the low range; 60.01 kg is already high. The S reply
// has to agree with the snapshot.
TEST_F(ScaleBehaviour, HighRangeLiesAboveTheThreshold) {
  m.PlaceLoad(60, 0s);
  EXPECT_FALSE(At(1s).status.high_range);
  m.PlaceLoad(60.01, 1s);
  EXPECT_TRUE(At(2s).status.high_range);
  EXPECT_EQ(ReadStatusReply(m.Answer('S', 2s)).range, kvHighRange);
}

}  // namespace
}  // namespace kolvar::sim
