// The host's scale commands: guards, the timer, results and arguments.
#include <gtest/gtest.h>

#include "support/rig.h"

namespace kolvar {
namespace {

using testing::Rig;
using testing::StatusReply;
using testing::WeightReply;
using Access = KolvarTestAccess;

// Opens the link before each test body runs. The check in the constructor is an EXPECT because
// gtest's ASSERT macros return from the function, which a constructor does not allow.
class ScaleCommands : public ::testing::Test {
 protected:
  ScaleCommands() {
    EXPECT_EQ(rig.Open(), 1);
    // Drops what opening sent and raised, so the tests can compare sent letters and events
    // exactly.
    rig.host.serial->outputs.clear();
    rig.host.events.clear();
  }
  // Must stay ahead of k and host: members are initialised in declaration order, and both
  // references bind into it.
  Rig rig;
  Kolvar& k = rig.k;
  testing::FakeHost& host = rig.host;
};

struct CommandCase {
  const char* name;
  std::function<bool(Kolvar&)> run;
  char letter;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface because ScaleCommands already derives from Test; TestWithParam would
// bring in a second Test base.
class EveryCommand : public ScaleCommands,
                     public ::testing::WithParamInterface<CommandCase> {};

TEST_P(EveryCommand, SendsItsLetterAndEndsWithTheTimerRunningAndFlagsFree) {
  const CommandCase& c = GetParam();
  EXPECT_TRUE(c.run(k));
  EXPECT_EQ(rig.Sent(), std::string(1, c.letter));
  EXPECT_TRUE(host.timer->Enabled()) << "restarted in async mode too";
  EXPECT_EQ(Access::CommandGuard(k), kFalse);
  EXPECT_EQ(Access::RequestInProgress(k), kFalse);

  // The second run gets no answer. The events list must hold just the time-out, which also shows
  // that the answered run raised nothing.
  rig.scale.silent = true;
  EXPECT_FALSE(c.run(k));
  EXPECT_EQ(host.events, std::vector<int16_t>{kEventReplyTimeout});
  EXPECT_TRUE(host.timer->Enabled());
}

// Drops the command's result and returns the argument; -1 comes back if the getter never writes
// it.
float Weight(Kolvar& k, bool (Kolvar::*get)(float&)) {
  float w = -1;
  (k.*get)(w);
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EveryCommand,
    ::testing::Values(
        CommandCase{"ZeroScale", [](Kolvar& k) { return k.ZeroScale(); }, 'Z'},
        CommandCase{"ChangeUnits", [](Kolvar& k) { return k.ChangeUnits(); },
                    'U'},
        CommandCase{"TareScale", [](Kolvar& k) { return k.TareScale(); }, 'T'},
        CommandCase{"GetStatus",
                    [](Kolvar& k) {
                      std::string s = "x";
                      return k.GetStatus(s);
                    },
                    'S'},
        CommandCase{"GetStdWt",
                    [](Kolvar& k) {
                      float w;
                      return k.GetStdWt(w);
                    },
                    'W'},
        CommandCase{"GetHiResWt",
                    [](Kolvar& k) {
                      float w;
                      return k.GetHiResWt(w);
                    },
                    'H'},
        CommandCase{"GetMetroWt",
                    [](Kolvar& k) {
                      float w;
                      return k.GetMetroWt(w);
                    },
                    'M'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScaleCommands, ArgumentsCarryTheDecodedValues) {
  float w = 0;
  EXPECT_TRUE(k.GetStdWt(w));
  EXPECT_EQ(w, k.Wt());
  EXPECT_EQ(w, 12.34f);
  rig.scale.replies['H'] = WeightReply("  10 lb 4.5 oz", "00");
  EXPECT_TRUE(k.GetHiResWt(w));
  // 10 lb of 16 oz each plus 4.5 oz: 160 + 4.5 = 164.5, exact in a float, so EXPECT_EQ is enough.
  EXPECT_EQ(w, 164.5f) << "pounds-ounces in ounces";
  EXPECT_EQ(Weight(k, &Kolvar::GetMetroWt), 1234.5f);
  EXPECT_EQ(k.WtUnits(), kvMetro);

  std::string status;
  rig.scale.replies['S'] = StatusReply("\x31\x40\x34");
  EXPECT_TRUE(k.GetStatus(status));
  EXPECT_EQ(status, "\x31\x40\x34");
  EXPECT_EQ(k.InMotion(), kTrue);
}

TEST_F(ScaleCommands, AFailingCommandKeepsTheWeightAndEmptiesItsArgument) {
  float w = 0;
  ASSERT_TRUE(k.GetStdWt(w));
  rig.scale.replies['W'] = StatusReply("?");
  // A value that is neither 0 nor the last weight, so the 0 below must have been written by the
  // failing call.
  w = 7;
  EXPECT_FALSE(k.GetStdWt(w));
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(k.Wt(), 12.34f);
  EXPECT_EQ(k.WtString(), "   12.34 lb");
  EXPECT_EQ(k.WtUnits(), kvPounds);

  rig.scale.replies['S'] = "junk\r\x03";
  std::string status = "x";
  EXPECT_FALSE(k.GetStatus(status));
  EXPECT_EQ(status, "");
}

TEST_F(ScaleCommands, ChangeUnitsLeavesTheUnitsToTheNextWeight) {
  float w;
  ASSERT_TRUE(k.GetStdWt(w));
  // Kilograms are scripted before the change, yet the units stay pounds until a weight reply is
  // decoded.
  rig.scale.replies['W'] = WeightReply("   5.600 kg", "00");
  EXPECT_TRUE(k.ChangeUnits());
  EXPECT_EQ(k.WtUnits(), kvPounds);
  EXPECT_TRUE(k.GetStdWt(w));
  EXPECT_EQ(k.WtUnits(), kvKilograms);
}

TEST_F(ScaleCommands, ACommandFromAnEventOfAnotherCommandIsRefusedAtOnce) {
  // Makes the reply to TareScale raise an event, so the handler runs while that command still
  // holds the guard.
  k.SetStatusNotification(kvEveryStatus);
  std::vector<bool> nested;
  host.on_scale_comm = [&](Kolvar& c) {
    const int passes = host.Passes();
    std::string s = "x";
    float w = 3;
    nested.push_back(c.ZeroScale());
    // Pushes false only if the call is refused and the argument is emptied as well.
    nested.push_back(c.GetStatus(s) || s != "");
    nested.push_back(c.GetStdWt(w) || w != 0);
    EXPECT_EQ(host.Passes(), passes) << "no wait";
  };
  EXPECT_TRUE(k.TareScale());
  EXPECT_EQ(nested, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(rig.Sent(), "T");
}

TEST_F(ScaleCommands, AfterTheThirdFailureClosedTheLinkTheTimerStillRestarts) {
  rig.scale.silent = true;
  // The first two time-outs leave the link open; the third adds the link-closed event after its
  // own.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(k.ZeroScale());
  EXPECT_EQ(host.events,
            (std::vector<int16_t>{kEventReplyTimeout, kEventReplyTimeout,
                                  kEventReplyTimeout, kEventLinkClosed}));
  EXPECT_FALSE(host.serial->PortOpen());
  EXPECT_EQ(k.ConnectStatus(), 0);
  EXPECT_TRUE(host.timer->Enabled());
  host.events.clear();
  EXPECT_FALSE(k.ZeroScale()) << "a closed port refuses at once";
  EXPECT_TRUE(host.events.empty());
}

TEST_F(ScaleCommands, AnExceptionMidRequestEndsItAsANormalEndWould) {
  // Closes the port on the next pass, while ZeroScale is waiting for its reply.
  host.OnPass(host.Passes() + 1, [&] { host.serial->SetPortOpen(false); });
  EXPECT_THROW(k.ZeroScale(), ComponentError);
  EXPECT_EQ(Access::CommandGuard(k), kFalse);
  EXPECT_EQ(Access::RequestInProgress(k), kFalse);
  EXPECT_TRUE(host.timer->Enabled());
  // The port is opened directly, without a new Open on the rig: the exception left the control
  // able to go on.
  host.serial->SetPortOpen(true);
  EXPECT_TRUE(k.ZeroScale()) << "the next request works";
}

TEST_F(ScaleCommands, AnExceptionFromDecodingPassesOutAndFreesTheGuards) {
  // 1e39 is beyond the largest float, about 3.4e38, so converting the ounces fails although the
  // text and units are kept.
  rig.scale.replies['W'] = WeightReply("1 lb 1e39 oz", "00");
  float w = 1;
  EXPECT_THROW(k.GetStdWt(w), Error);
  EXPECT_EQ(k.WtString(), "1 lb 1e39 oz") << "text and units stand";
  EXPECT_EQ(k.WtUnits(), kvPoundsOunces);
  EXPECT_EQ(k.Wt(), 0.0f);
  EXPECT_EQ(Access::CommandGuard(k), kFalse);
  EXPECT_TRUE(host.timer->Enabled());
}

}  // namespace
}  // namespace kolvar
