// The update loop: ticks, OpMode and SyncRate, and how polls and the host's
// commands keep off each other's link.
#include <gtest/gtest.h>

#include "support/rig.h"

namespace kolvar {
namespace {

using testing::Rig;
using testing::StatusReply;
using Access = KolvarTestAccess;

// Wraps the output hooks of both links, so a command's first letter and host time are logged
// whichever link a test opens. The wrapped hook still runs, so the rig goes on answering as
// before.
class UpdateLoop : public ::testing::Test {
 protected:
  UpdateLoop() {
    // Note when each command reaches the scale.
    for (auto* hook :
         {&rig.host.serial->on_output, &rig.host.socket->on_send}) {
      // A copy, because the next statement overwrites *hook: through a reference the new hook
      // would end up calling itself.
      auto inner = *hook;
      *hook = [this, inner](const std::string& command) {
        // Logged before the inner hook runs, so the entry is there even when that hook starts
        // something that sends again. front() needs a command of at least one letter.
        sent_at.emplace_back(command.front(), rig.host.Now());
        inner(command);
      };
    }
  }
  // Filters the log by first letter and keeps the sending order; W is what a poll sends, so the
  // default gives the poll times.
  std::vector<double> Polls(char letter = 'W') const {
    std::vector<double> times;
    for (const auto& [c, t] : sent_at) {
      if (c == letter) times.push_back(t);
    }
    return times;
  }
  Rig rig;
  // A reference into rig, like host below, so rig has to be declared before both.
  Kolvar& k = rig.k;
  testing::FakeHost& host = rig.host;
  std::vector<std::pair<char, double>> sent_at;
};

TEST_F(UpdateLoop, FirstPollAfter250MsThenTheRatesPauseAfterEachExchange) {
  k.SetOpMode(kvSyncStdReso);
  k.SetSyncRate(kvSync1PerSec);
  ASSERT_EQ(rig.Open(), 1);
  const double opened = host.Now();
  EXPECT_EQ(host.timer->Interval(), 250);
  // Polls fall at about 0.25, 1.25 and 2.25 s, so 2.5 s holds exactly three.
  host.RunFor(2.5);
  const auto polls = Polls();
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_NEAR(polls[0] - opened, 0.25, 0.002);
  EXPECT_NEAR(polls[1] - polls[0], 1.0, 0.01);
  // Strictly more than a second: the pause is armed once the exchange is over, so the exchange's
  // own time comes on top.
  EXPECT_GT(polls[1] - polls[0], 1.0) << "the pause follows the exchange";
  EXPECT_EQ(host.timer->Interval(), 1000);
}

TEST_F(UpdateLoop, IntervalTableBySyncRate) {
  k.SetOpMode(kvSyncStdReso);
  ASSERT_EQ(rig.Open(), 1);
  // Rates 1 to 10 give 1000 / rate rounded to the nearest millisecond: 6 gives 166.67, so 167, and
  // 7 gives 142.86, so 143. Rate 0 has its own 25 ms, and the out-of-range 11 and -1 fall back to
  // 100.
  const std::vector<std::pair<int32_t, int32_t>> table = {
      {0, 25},  {1, 1000}, {2, 500}, {3, 333},  {4, 250},  {5, 200}, {6, 167},
      {7, 143}, {8, 125},  {9, 111}, {10, 100}, {11, 100}, {-1, 100}};
  for (const auto& [rate, interval] : table) {
    k.SetSyncRate(rate);
    // A new rate shows in the interval only after a tick has rearmed the timer, so the loop waits
    // for one tick before looking.
    const int ticks = host.timer->ticks;
    while (host.timer->ticks == ticks) host.DoEvents();
    // Time for that tick's exchange to finish and set the interval; at 10 ms it is shorter than
    // the shortest pause, 25 ms.
    host.RunFor(0.01);
    EXPECT_EQ(host.timer->Interval(), interval) << "SyncRate " << rate;
  }
}

TEST_F(UpdateLoop, ARateChangedWhilePollingWaitsForTheRunningPause) {
  k.SetOpMode(kvSyncStdReso);
  k.SetSyncRate(kvSync1PerSec);
  ASSERT_EQ(rig.Open(), 1);
  host.RunFor(0.5);  // first poll done; a 1000 ms pause runs
  k.SetSyncRate(kvSync10PerSec);
  // The first poll was at about 0.25 s, so the running pause ends near 1.25 s; the next one is
  // already the new 100 ms and ends near 1.35 s. The run stops at 1.7 s, after both.
  host.RunFor(1.2);
  const auto polls = Polls();
  ASSERT_GE(polls.size(), 3u);
  EXPECT_NEAR(polls[1] - polls[0], 1.0, 0.01);
  EXPECT_NEAR(polls[2] - polls[1], 0.1, 0.01);
}

// In run mode a nonzero value starts the timer at 250 ms if the link is open and stops it if not,
// and 0 stops it. Outside run mode the timer is left exactly as it was.
TEST_F(UpdateLoop, OpModeLetStartsOrStopsTheTimerOnlyInRunMode) {
  struct Case {
    bool run_mode;
    bool connected;
    int32_t value;
    bool enabled_after;
  };
  for (const Case c :
       {Case{true, true, 2, true}, Case{true, true, 4, true},
        Case{true, true, 0, false}, Case{true, false, 2, false},
        Case{false, true, 0, true}, Case{false, false, 2, true}}) {
    // A fresh rig for each row, so no timer state or link carries over from the row before.
    Rig r;
    if (c.connected) {
      ASSERT_EQ(r.Open(), 1);
    }
    // 777 is an interval that no rate gives, so finding it afterwards proves that the setter did
    // not touch it. It is set after Open, which uses the timer itself.
    r.host.timer->SetInterval(777);
    r.host.timer->SetEnabled(true);
    r.host.user_mode = c.run_mode;
    r.k.SetOpMode(c.value);
    EXPECT_EQ(r.k.OpMode(), c.value);
    EXPECT_EQ(r.host.timer->Enabled(), c.enabled_after)
        << "run " << c.run_mode << " connected " << c.connected << " value "
        << c.value;
    // A stopped timer keeps its 777 too: only starting it writes the 250.
    EXPECT_EQ(r.host.timer->Interval(),
              c.run_mode && c.enabled_after ? 250 : 777);
  }
}

TEST_F(UpdateLoop, AsyncTicksCallNoWorkerAndOnlyRearm) {
  ASSERT_EQ(rig.Open(), 1);  // async: the probe itself restarts the timer
  EXPECT_TRUE(host.timer->Enabled());
  k.SetOpMode(4);
  host.RunFor(1.0);
  k.SetOpMode(kvAsync);
  EXPECT_FALSE(host.timer->Enabled());
  // The timer is off at this point, and a command sent in async mode turns it on again.
  EXPECT_TRUE(k.ZeroScale());
  EXPECT_TRUE(host.timer->Enabled());
  host.RunFor(1.0);
  // The ticks have to be shown to run, or the empty poll list below would prove nothing.
  EXPECT_GT(host.timer->ticks, 10);
  EXPECT_TRUE(Polls().empty());
}

TEST_F(UpdateLoop, ASilentTcpScaleIsPolledOnAfterTheThirdFailureClosedIt) {
  k.SetCommType(kvTCPClient);
  k.SetOpMode(kvSyncStdReso);
  ASSERT_EQ(rig.Open(), 1);
  host.events.clear();
  rig.scale.silent = true;
  host.seconds_per_pass = 0.01;
  host.RunFor(19.0);
  // The 4s are reply time-outs. The first two stand alone, and from the third on each is followed
  // by a 3. That makes five time-outs of about 3 s, which together with the pauses between them
  // fit into the 19 s.
  const std::vector<int16_t> expected = {4, 4, 4, 3, 4, 3, 4, 3};
  // Fatal on purpose: the comparison below takes an iterator that many events on from begin().
  ASSERT_GE(host.events.size(), expected.size());
  EXPECT_EQ(std::vector<int16_t>(host.events.begin(),
                                 host.events.begin() + expected.size()),
            expected);
  EXPECT_EQ(k.ConnectStatus(), 0);
  EXPECT_EQ(host.socket->State(), Socket::kClosed);
  EXPECT_TRUE(host.timer->Enabled()) << "polling goes on";
}

TEST_F(UpdateLoop, AClosedSerialPortFailsEachPollAtOnceWithoutEvents) {
  k.SetOpMode(kvSyncStdReso);
  ASSERT_EQ(rig.Open(), 1);
  host.serial->SetPortOpen(false);
  host.events.clear();
  host.RunFor(1.0);
  EXPECT_TRUE(host.events.empty());
  // A poll that waited for its time-out would take 3 s, so more than ten ticks in one second show
  // that each failure returns without waiting.
  EXPECT_GT(host.timer->ticks, 10);
}

TEST_F(UpdateLoop, AnUpdateSkipsItsTurnWhileARequestIsInProgress) {
  k.SetOpMode(kvSyncStdReso);
  k.SetSyncRate(kvSyncFastest);
  ASSERT_EQ(rig.Open(), 1);
  // Holds the reply back for 400 passes, so the tick started at pass 50 falls well inside the wait
  // of GetStatus.
  rig.scale.delay_passes = 400;
  // The host restarts the timer from an event during a command's wait.
  host.OnPass(host.Passes() + 50, [&] { host.timer->SetEnabled(true); });
  std::string status;
  // Drops what opening sent, so the log covers the status request alone.
  sent_at.clear();
  EXPECT_TRUE(k.GetStatus(status));
  EXPECT_TRUE(Polls().empty());
  EXPECT_GT(host.timer->ticks, 0);
}

// A command that a host event starts while a poll's reply is being gathered
// waits for that reply, gathering it itself, then runs its own exchange;
// the poll then processes its own reply.
TEST_F(UpdateLoop, ACommandDuringAPollsCollectionWaitsAndBothSucceed) {
  k.SetOpMode(kvSyncStdReso);
  k.SetSyncRate(kvSyncFastest);
  rig.scale.replies['S'] = StatusReply("10");
  ASSERT_EQ(rig.Open(), 1);
  rig.scale.delay_passes = 5;
  std::string status;
  int commands = 0;
  bool ok = false;
  auto inner = host.serial->on_output;
  host.serial->on_output = [&](const std::string& command) {
    inner(command);
    // The counter lets only the first poll start a command; the later ones run undisturbed and
    // show that polling goes on.
    if (command == "W\r" && commands++ == 0) {
      host.OnPass(host.Passes() + 1, [&] { ok = k.GetStatus(status); });
    }
  };
  host.events.clear();
  host.RunFor(0.5);
  EXPECT_TRUE(ok);
  EXPECT_EQ(status, "10");
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), 0);
  EXPECT_TRUE(host.events.empty()) << "no time-out";
  EXPECT_EQ(host.serial->outputs[1], "W\r");
  // GetStatus was called while the W was still unanswered, yet its S went out after it and not in
  // its place.
  EXPECT_EQ(host.serial->outputs[2], "S\r");
  EXPECT_EQ(k.WtString(), "   12.34 lb");
  EXPECT_GT(Polls().size(), 3u) << "polling went on";
}

// The poll's failure is counted before the command's success, in the
// order they happened, so the failures are consecutive ones only.
TEST_F(UpdateLoop, APollThatTimesOutBeneathACommandIsCountedFirst) {
  k.SetOpMode(kvSyncStdReso);
  ASSERT_EQ(rig.Open(), 1);
  rig.scale.replies.erase('W');  // polls go unanswered
  host.seconds_per_pass = 0.01;
  // asked limits the nested command to the first poll.
  bool asked = false, ok = false;
  auto inner = host.serial->on_output;
  host.serial->on_output = [&](const std::string& command) {
    inner(command);
    if (command == "W\r" && !asked) {
      asked = true;
      host.OnPass(host.Passes() + 1, [&] {
        std::string s;
        ok = k.GetStatus(s);
        // Ends polling, since the next unanswered poll would add a second time-out to the events.
        k.SetOpMode(kvAsync);
      });
    }
  };
  // The poll at 0.25 s times out near 3.25 s, and the command then still has time to finish.
  host.RunFor(4.0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(host.events, std::vector<int16_t>{kEventReplyTimeout});
  // The time-out counts 1 and the command's success then sets it back to 0; counted the other way
  // round, 1 would remain.
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), 0);
}

// The event is raised from within a poll. If the command waited there for the poll to end, the two
// would wait for each other.
TEST_F(UpdateLoop, ACommandFromAPollsEventRunsAtOnce) {
  k.SetOpMode(kvSyncStdReso);
  k.SetWtNotification(kvEveryWeight);
  ASSERT_EQ(rig.Open(), 1);
  std::vector<bool> results;
  host.on_scale_comm = [&](Kolvar& c) {
    // Later polls raise events as well; only the first one's command is wanted.
    if (results.empty()) {
      std::string s;
      results.push_back(c.GetStatus(s));
    }
  };
  host.RunFor(0.5);
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), 0);
}

}  // namespace
}  // namespace kolvar
