// Decoding by reply kind, and which OnScaleComm events the settings raise.
#include <gtest/gtest.h>

#include "kolvar/error.h"
#include "support/rig.h"

namespace kolvar {
namespace {

using testing::Rig;
using testing::StatusReply;
using testing::WeightReply;
using Access = KolvarTestAccess;

// One raw reply and the kind it is processed as. In the cases below kind 0 can raise only the
// weight event, kind 1 only the status event, and kind 2 both.
struct Reply {
  std::string text;
  int32_t kind;
};

struct NotifyCase {
  std::string name;
  int32_t wt_notification;
  int32_t status_notification;
  std::vector<Reply> replies;
  std::vector<int16_t> events;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const NotifyCase& c, std::ostream* os) { *os << c.name; }

const std::string kW12 = WeightReply("   12.34 lb", "00");
// The same weight as kW12 with one leading blank fewer, to tell a comparison of the text from a
// comparison of the value.
const std::string kW12Blank = WeightReply("  12.34 lb", "00");
const std::string kS00 = StatusReply("00");
const std::string kS01 = StatusReply("01");

class Notification : public ::testing::TestWithParam<NotifyCase> {};

TEST_P(Notification, RaisesTheEventsItsSettingsAskFor) {
  const NotifyCase& c = GetParam();
  Rig rig;
  rig.k.SetWtNotification(c.wt_notification);
  rig.k.SetStatusNotification(c.status_notification);
  for (const Reply& r : c.replies)
    Access::ReadingOf(rig.k).Process(r.text, r.kind);
  EXPECT_EQ(rig.host.events, c.events);
}

// Event 1 is the weight and 2 the status. A first reply counts as changed because nothing is
// remembered yet. In ChangedStatus the statuses run 00, 00, 01, 00, the last one carried by the
// weight reply, so the first, third and fourth raise an event. In ChangedByABlank the value stays
// 12.34 but the text differs, which is enough for a second event.
INSTANTIATE_TEST_SUITE_P(
    Cases, Notification,
    ::testing::Values(
        NotifyCase{"EveryTwice",
                   kvEveryWeight,
                   kvEveryStatus,
                   {{kW12, 2}, {kW12, 2}},
                   {1, 2, 1, 2}},
        NotifyCase{"ChangedOnlyFirst",
                   kvChangedWeight,
                   kvChangedStatus,
                   {{kW12, 2}, {kW12, 2}},
                   {1, 2}},
        NotifyCase{"ChangedByABlank",
                   kvChangedWeight,
                   kvNoStatusNotification,
                   {{kW12, 2}, {kW12Blank, 2}},
                   {1, 1}},
        NotifyCase{"StatusRepliesKeepTheWeightComparison",
                   kvChangedWeight,
                   kvNoStatusNotification,
                   {{kW12, 2}, {kS00, 1}, {kW12, 2}},
                   {1}},
        NotifyCase{"ChangedStatus",
                   kvNoWtNotification,
                   kvChangedStatus,
                   {{kS00, 1}, {kS00, 1}, {kS01, 1}, {kW12, 2}},
                   {2, 2, 2}},
        NotifyCase{"Off",
                   kvNoWtNotification,
                   kvNoStatusNotification,
                   {{kW12, 2}, {kS01, 1}},
                   {}},
        NotifyCase{
            "OutOfRangeNotifiesNever", 3, -1, {{kW12, 2}, {kS01, 1}}, {}},
        NotifyCase{
            "WeightOnlyKind", kvEveryWeight, kvEveryStatus, {{kW12, 0}}, {1}}),
    [](const auto& info) { return info.param.name; });

TEST(ReplyProcessing, WeightEventComesFirstWithTheOldStatusAndOldMemory) {
  Rig rig;
  rig.k.SetWtNotification(kvEveryWeight);
  rig.k.SetStatusNotification(kvEveryStatus);
  // Sets the old status to 01 before the handler is installed, so the event this raises is not in
  // seen.
  Access::ReadingOf(rig.k).Process(kS01, 1);
  std::vector<std::string> seen;
  rig.host.on_scale_comm = [&](Kolvar& k) {
    seen.push_back(std::to_string(k.ScaleCommEvent()) + " " + k.WtString() +
                   " " + k.StatusChars() + " [" +
                   Access::ReadingOf(k).last_wt_string_ + "] [" +
                   Access::ReadingOf(k).last_status_chars_ + "]");
  };
  Access::ReadingOf(rig.k).Process(WeightReply("5 kg", "00"), 2);
  // The weight event sees the new weight beside the old status 01. The weight memory is filled
  // only after that handler returns, so it is empty in the first entry and "5 kg" in the second.
  // The status memory likewise still holds 01 during its own event and becomes 00 afterwards.
  EXPECT_EQ(seen, (std::vector<std::string>{"1 5 kg 01 [] [01]",
                                            "2 5 kg 00 [5 kg] [01]"}));
  EXPECT_EQ(rig.k.ScaleCommEvent(), kEventStatus);
  EXPECT_EQ(Access::ReadingOf(rig.k).last_wt_string_, "5 kg");
  EXPECT_EQ(Access::ReadingOf(rig.k).last_status_chars_, "00");
}

TEST(ReplyProcessing, TheWeightMemoryFollowsWhileNotificationIsOff) {
  Rig rig;
  // Notification is still off here. If this reply were not remembered, the next one would be
  // compared with an empty text and raise an event.
  Access::ReadingOf(rig.k).Process(kW12, 2);
  rig.k.SetWtNotification(kvChangedWeight);
  Access::ReadingOf(rig.k).Process(kW12, 2);
  EXPECT_TRUE(rig.host.events.empty());
}

TEST(ReplyProcessing, EveryScaleOpenMakesTheNextStatusCountAsChanged) {
  Rig rig;
  rig.k.SetStatusNotification(kvChangedStatus);
  Access::ReadingOf(rig.k).Process(kS00, 1);
  // Both replies carry status 00. Without this step the second would count as unchanged and only
  // one event would be recorded.
  rig.Close();
  Access::ReadingOf(rig.k).Process(kS00, 1);
  EXPECT_EQ(rig.host.events,
            (std::vector<int16_t>{kEventStatus, kEventStatus}));
}

// Finite pounds whose ounces overflow the double range: the overflow passes
// out, and Wt is left at the 0 the decoding started with, never infinite.
TEST(ReplyProcessing, TooManyOuncesOverflowAndWtStaysFinite) {
  Rig rig;
  // Gives Wt a value other than 0 first, so the 0 expected below shows that the failed decoding
  // reset it.
  rig.k.SetWtNotification(kvEveryWeight);
  Access::ReadingOf(rig.k).Process(kW12, 2);
  // A pound has 16 ounces, and 1.5e308 times 16 is 2.4e310, beyond the largest double of about
  // 1.8e308. The negative field checks the other end of the range.
  for (const std::string field : {" 1.5e308 lb 0 oz", " -1.5e308 lb 0 oz"}) {
    // Removes the event of the 12.34 reading, so that anything found below comes from the
    // overflowing reply.
    rig.host.events.clear();
    try {
      Access::ReadingOf(rig.k).Process(WeightReply(field, "00"), 2);
      ADD_FAILURE() << field << ": no overflow";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), error_number::kOverflow) << field;
    }
    EXPECT_EQ(rig.k.Wt(), 0.0f) << field;
    // Text and units already belong to the failed reply, although its value was never stored.
    EXPECT_EQ(rig.k.WtString(), field);
    EXPECT_EQ(rig.k.WtUnits(), kvPoundsOunces);
    EXPECT_TRUE(rig.host.events.empty()) << "no weight event for it";
  }
}

TEST(ReplyProcessing, InDesignModeEventsLeaveScaleCommEventAsItWas) {
  Rig rig;
  rig.k.SetWtNotification(kvEveryWeight);
  rig.host.user_mode = false;
  Access::ReadingOf(rig.k).Process(kW12, 2);
  // The event is still raised, once, but its number stays 0. The weight text also reads as empty
  // although a reply was processed.
  EXPECT_EQ(rig.host.events, std::vector<int16_t>{0});
  EXPECT_EQ(rig.k.WtString(), "");
}

}  // namespace
}  // namespace kolvar
