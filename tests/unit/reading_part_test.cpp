// The reading on its own: replies decoded into it, with an owner that
// records the properties it is told of and the events it is asked for.
#include <gtest/gtest.h>

#include <stdexcept>

#include "kolvar/events.h"
#include "updates/reading.h"

namespace kolvar {
namespace {

// Stands in for the control behind a ScaleReading. Tests move the clock through now and switch
// run_mode, then look at the two lists.
struct Owner final : ReadingOwner {
  bool RunMode() override { return run_mode; }
  void PropertyChanged(const std::string& name) override {
    // Throws before recording, so a refused property does not appear in changed.
    if (name == refused) throw std::runtime_error("refused");
    changed.push_back(name);
  }
  void RaiseEvent(int16_t code) override { events.push_back(code); }
  double SteadySeconds() const override { return now; }
  bool run_mode = true;
  std::string refused;
  double now = 0;
  std::vector<std::string> changed;
  std::vector<int16_t> events;
};

// One complete reply: line feed, weight text, CR LF, two status characters, CR and ETX. wt_string_
// keeps the weight text with its leading spaces.
const std::string kWeight = "\n   12.34 lb\r\n\x30\x30\r\x03";

TEST(ReadingPart, AChangedWeightIsToldOnceAndDesignModeChangesNothing) {
  Owner owner;
  ScaleReading reading(owner);
  reading.wt_notification_ = kvChangedWeight;
  reading.Process(kWeight, 2);
  reading.Process(kWeight, 2);
  EXPECT_EQ(owner.events, (std::vector<int16_t>{kEventWeight}));
  EXPECT_FLOAT_EQ(reading.wt_, 12.34f);
  EXPECT_EQ(reading.wt_string_, "   12.34 lb");
  owner.run_mode = false;
  owner.changed.clear();
  // In design mode even a well-formed reply with a new weight must leave the old value and tell
  // nobody.
  reading.DecodeWeight("\n    5.00 lb\r\n00\r\x03");
  EXPECT_FLOAT_EQ(reading.wt_, 12.34f);
  EXPECT_TRUE(owner.changed.empty());
}

TEST(ReadingPart, AChangeTheOwnerRefusesIsDropped) {
  Owner owner;
  ScaleReading reading(owner);
  reading.SetWt(2.5);
  owner.refused = "Wt";
  reading.SetWt(7);
  EXPECT_FLOAT_EQ(reading.wt_, 2.5f);
  reading.SetWt(1e39);  // beyond single range: no weight
  EXPECT_FLOAT_EQ(reading.wt_, 2.5f);
}

TEST(ReadingPart, ASettledWeightIsToldOnceByItsRule) {
  Owner owner;
  ScaleReading reading(owner);
  // Three equal readings satisfy the rule. Five are sent: the settlement is told once, and the
  // later ones leave the decision at kStillSettled.
  reading.settle_count_ = 3;
  int settled = 0;
  reading.on_settled_ = [&] { ++settled; };
  for (int i = 0; i < 5; ++i) {
    owner.now += 0.1;
    reading.Process(kWeight, 2);
  }
  EXPECT_EQ(settled, 1);
  EXPECT_EQ(owner.events, (std::vector<int16_t>{kEventSettled}));
  EXPECT_EQ(reading.settle_decision_, SettleDecision::kStillSettled);
  reading.ForgetRun();
  EXPECT_EQ(reading.settle_decision_, SettleDecision::kUnsettled);
}

// The weighing overrides the settle rule only while it is in scope.
TEST(ReadingPart, ASettledWeighingBringsItsRuleAndPutsEverythingBack) {
  Owner owner;
  ScaleReading reading(owner);
  int outer = 0;
  reading.on_settled_ = [&] { ++outer; };
  int own = 0;
  {
    SettledWeighing weighing(reading, 2, [&] { ++own; });
    EXPECT_FALSE(weighing.zero_return());
    for (int i = 0; i < 2; ++i) reading.Process(kWeight, 2);
    // Exactly two readings for a count of two, so the decision is the fresh kSettled; a third
    // would be past that moment.
    EXPECT_EQ(weighing.decision(), SettleDecision::kSettled);
  }
  EXPECT_EQ(own, 1);
  EXPECT_EQ(outer, 1);
  EXPECT_TRUE(owner.events.empty()) << "a weighing's settlement is its own";
  // Checked after the block, when the destructor has removed the override and reset the decision.
  EXPECT_FALSE(reading.settle_override_);
  EXPECT_EQ(reading.settle_decision_, SettleDecision::kUnsettled);
  reading.Process(kWeight, 2);  // the settings name no rule: none applies
  EXPECT_EQ(outer, 1);
}

}  // namespace
}  // namespace kolvar
