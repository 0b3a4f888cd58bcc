// The control's waits on a host that sleeps until something happens: each
// ends at its own time-out, on the clock's own reading, also over midnight
// and inside another wait, and whatever happens meanwhile wakes it.
#include <gtest/gtest.h>

#include <cmath>

#include "protocol/elapsed_time.h"
#include "support/rig.h"

namespace kolvar {
namespace {

using testing::FakeHost;
using testing::Rig;
using Access = KolvarTestAccess;

// A control on a bare host, without the rig's scale: the port is open but nothing answers, so a
// wait ends by its time-out or by what the test schedules. With blocking set the host sleeps
// instead of polling, and wait_limits records each sleep's limit.
class SleepingHost : public ::testing::Test {
 protected:
  SleepingHost() : k(host) {
    k.InitProperties();
    host.serial->SetPortOpen(true);
    host.blocking = true;
  }
  // Declared before k, which is built on it and has to be destroyed first.
  FakeHost host;
  Kolvar k;
};

// The clock is the time of day in seconds at which the wait begins, from 0 up to just under 86400.
struct ClockCase {
  const char* name;
  double clock;
};

// Lets googletest show the case's name in a failure instead of the struct's raw bytes.
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class SilentReplyWait : public SleepingHost,
                        public ::testing::WithParamInterface<ClockCase> {};

// One sleep to the time-out, which fires on the first reading past 3 s.
TEST_P(SilentReplyWait, SleepsOnceAndTimesOutOnTheClocksReading) {
  host.SetClock(GetParam().clock);
  // Two measures are kept: the time-of-day reading, which starts again at midnight, and Now(),
  // which runs on.
  const float start = host.Timer();
  const double began = host.Now();
  // The -1 stays if the event never comes, and the checks below then fail.
  float reading_at_event = -1;
  double time_at_event = -1;
  host.on_scale_comm = [&](Kolvar&) {
    reading_at_event = host.Timer();
    time_at_event = host.Now() - began;
  };
  EXPECT_EQ(Access::GetReply(k), "");
  EXPECT_EQ(host.events, std::vector<int16_t>{4});
  EXPECT_GT(ElapsedSeconds(start, reading_at_event), 3.0);
  EXPECT_GE(time_at_event, 3.0);
  // The 20 ms leave room for the clock's steps: the wait ends on a reading past 3 s, which can
  // come slightly after the 3 s themselves.
  EXPECT_LT(time_at_event, 3.02);
  EXPECT_EQ(host.wait_limits.size(), 1u) << "slept through, no polling";
}

// A float holds steps of 1/128 s above 65536 and 1/256 s just below it. The day's last reading is
// therefore 86400 - 1/128 = 86399.9921875, exactly 3 s after the fourth case's start, so the first
// reading past 3 s lies beyond midnight. The last case starts in the finer steps and ends in the
// coarser ones.
INSTANTIATE_TEST_SUITE_P(
    Clocks, SilentReplyWait,
    ::testing::Values(ClockCase{"Morning", 36000.0},
                      ClockCase{"AtMidnight", 0.0},
                      ClockCase{"TwoSecondsBeforeMidnight", 86398.0},
                      // Three seconds on falls on the day's last reading.
                      ClockCase{"OnTheLastReading", 86396.9921875},
                      ClockCase{"WhereTheReadingCoarsens", 65534.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct WaitCase {
  const char* name;
  double clock;
  float seconds;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class TimedWait : public SleepingHost,
                  public ::testing::WithParamInterface<WaitCase> {};

TEST_P(TimedWait, SleepsUntilTheTimeShowsOnTheClock) {
  const WaitCase& c = GetParam();
  host.SetClock(c.clock);
  const float start = host.Timer();
  const double began = host.Now();
  Access::WaitSeconds(k, c.seconds);
  // Measured on the clock the wait itself goes by, and across midnight if need be.
  EXPECT_GE(ElapsedSeconds(start, host.Timer()), c.seconds);
  EXPECT_LT(host.Now() - began, c.seconds + 0.01);
  ASSERT_EQ(host.wait_limits.size(), 1u) << "pumps once, then sleeps through";
  // A limit shorter than the time asked for would wake the wait early and cost a second sleep.
  EXPECT_GE(host.wait_limits[0], c.seconds);
}

// Starting at 86399.5, a wait of 1 s ends at a reading of 0.5, lower than the one it began with; a
// plain difference of the two readings would be negative.
INSTANTIATE_TEST_SUITE_P(
    Waits, TimedWait,
    ::testing::Values(WaitCase{"NoTimeStillPumpsOnce", 1000.0, 0.0f},
                      WaitCase{"ListenPass", 1000.0, 0.5f},
                      WaitCase{"ConnectOverMidnight", 86399.5, 1.0f},
                      WaitCase{"ConnectFromTheLastReading", 86399.9921875,
                               1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// The outer wait runs from 0 to 3 s and the inner one from 1.0 to 1.5 s. The inner wait neither
// ends the outer one nor adds its half second to it.
TEST_F(SleepingHost, AWaitInsideAReplyWaitEndsAtItsOwnTimeAndSoDoesTheOuter) {
  host.SetClock(1000.0);
  double nested = -1;
  host.After(1.0, [&] {
    const double t = host.Now();
    Access::WaitSeconds(k, 0.5f);
    nested = host.Now() - t;
  });
  double timed_out_at = -1;
  host.on_scale_comm = [&](Kolvar&) { timed_out_at = host.Now(); };
  EXPECT_EQ(Access::GetReply(k), "");
  EXPECT_GE(nested, 0.5);
  EXPECT_LT(nested, 0.51);
  EXPECT_EQ(host.events, std::vector<int16_t>{4});
  EXPECT_GE(timed_out_at, 3.0);
  EXPECT_LT(timed_out_at, 3.02);
}

TEST_F(SleepingHost, AReplyWaitInsideAShortWaitKeepsItsOwnTimeOut) {
  host.SetClock(1000.0);
  host.After(0.1, [&] { EXPECT_EQ(Access::GetReply(k), ""); });
  Access::WaitSeconds(k, 0.5f);
  EXPECT_EQ(host.events, std::vector<int16_t>{4});
  EXPECT_GE(host.Now(), 3.1);
  EXPECT_LT(host.Now(), 3.13) << "the outer wait ends once it returns";
}

// happen is run on the host 0.7 s into the wait; reply and events are what GetReply has to return
// and raise because of it.
struct WakeCase {
  const char* name;
  std::function<void(FakeHost&)> happen;
  std::string reply;
  std::vector<int16_t> events;
};

void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.name; }

class WokenReplyWait : public SleepingHost,
                       public ::testing::WithParamInterface<WakeCase> {};

TEST_P(WokenReplyWait, EndsWhenTheEventComesNotAtTheTimeOut) {
  const WakeCase& c = GetParam();
  host.After(0.7, [&] { c.happen(host); });
  EXPECT_EQ(Access::GetReply(k), c.reply);
  EXPECT_EQ(host.events, c.events);
  EXPECT_LT(host.Now(), 0.71);
  // One sleep, cut short by the event: had the host woken for anything else, a second limit would
  // be listed.
  EXPECT_EQ(host.wait_limits.size(), 1u);
}

// A line error ends the wait with an empty reply, as a time-out does, but raises 5 instead of 4.
INSTANTIATE_TEST_SUITE_P(
    Events, WokenReplyWait,
    ::testing::Values(
        WakeCase{"Reply",
                 [](FakeHost& h) { h.serial->Receive("\n00\r\x03"); },
                 "\n00\r\x03",
                 {}},
        WakeCase{"LineError",
                 [](FakeHost& h) {
                   h.serial->RaiseCommEvent(SerialPort::kEventFrame);
                 },
                 "",
                 {5}}),
    [](const auto& info) { return std::string(info.param.name); });

// A command that finds a request in progress has no time limit of its own:
// it sleeps until an event clears the flag, then runs.
TEST(SleepingHostRig, ACommandWaitsForTheRunningRequestWithoutTimeLimit) {
  Rig rig;
  rig.host.blocking = true;
  ASSERT_EQ(rig.Open(), 1);
  // Opening has sent and waited too. Clearing both lists makes the first limit and the text sent
  // those of ZeroScale.
  rig.host.serial->outputs.clear();
  rig.host.wait_limits.clear();
  // Set by hand, so no reply is on its way that could end the request; only the event scheduled
  // below does.
  Access::RequestInProgressFlag(rig.k) = kTrue;
  double sent_at = -1;
  const auto inner = rig.host.serial->on_output;
  rig.host.serial->on_output = [&](const std::string& command) {
    sent_at = rig.host.Now();
    inner(command);
  };
  const double began = rig.host.Now();
  rig.host.After(0.7, [&] { Access::RequestInProgressFlag(rig.k) = kFalse; });
  EXPECT_TRUE(rig.k.ZeroScale());
  ASSERT_FALSE(rig.host.wait_limits.empty());
  EXPECT_TRUE(std::isinf(rig.host.wait_limits[0]));
  // The command goes out at the very moment the flag is cleared, not at some later polling step.
  EXPECT_NEAR(sent_at - began, 0.7, 1e-9);
  EXPECT_EQ(rig.Sent(), "Z");
}

// A command started while a poll's reply is gathered beneath it gathers
// that reply with the poll's own time-out, then runs its own exchange.
TEST(SleepingHostRig, ACommandBeneathWhichAPollTimesOutWaitsForItsTimeOut) {
  Rig rig;
  rig.host.blocking = true;
  rig.k.SetOpMode(kvSyncStdReso);
  ASSERT_EQ(rig.Open(), 1);
  rig.scale.replies.erase('W');
  double polled_at = -1;
  double timed_out_at = -1;
  bool ok = false;
  const auto inner = rig.host.serial->on_output;
  rig.host.serial->on_output = [&](const std::string& command) {
    inner(command);
    // Reacts to the first poll only, whose sending time the limits below are measured from.
    if (command != "W\r" || polled_at >= 0) return;
    polled_at = rig.host.Now();
    // The command starts 1 s into the poll's wait. The time-out must still come 3 s after the poll
    // was sent, not 3 s after the command joined in.
    rig.host.After(1.0, [&] {
      std::string status;
      ok = rig.k.GetStatus(status);
      // No further polls, as each would go unanswered and add another 4.
      rig.k.SetOpMode(kvAsync);
    });
  };
  rig.host.on_scale_comm = [&](Kolvar&) {
    if (timed_out_at < 0) timed_out_at = rig.host.Now();
  };
  // Reaches just past the first poll, due 0.25 s after opening; the waits inside that tick then
  // carry the clock on for about 3 s more.
  rig.host.RunFor(0.3);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rig.host.events, std::vector<int16_t>{4});
  EXPECT_GE(timed_out_at - polled_at, 3.0);
  EXPECT_LT(timed_out_at - polled_at, 3.02);
  EXPECT_EQ(Access::ExchangeOf(rig.k).failed_replies(), 0);
}

}  // namespace
}  // namespace kolvar
