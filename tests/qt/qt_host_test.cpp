// The Qt host: the reactor contract the POSIX components rely on (posted
// calls, timers, descriptor watches, nesting, handler errors), the update
// timer, and the control on it against the simulated scale.
#include "kolvar/qt/qt_host.h"

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kolvar/kolvar.h"
#include "kolvar/posix_reactor.h"
#include "qt_test_support.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"

namespace kolvar {
namespace {

using Clock = std::chrono::steady_clock;

// Owns both ends for its lifetime, so a copy would close them twice. The constructor throws
// because a fatal gtest assertion cannot stand in a constructor.
struct Pipe {
  Pipe() {
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Put(const char* s) const { ASSERT_EQ(write(fds[1], s, 1), 1); }
  // The read blocks on an empty pipe, so call it only after a Put. It uses EXPECT because ASSERT
  // needs a function returning void.
  char Take() const {
    char c = 0;
    EXPECT_EQ(read(fds[0], &c, 1), 1);
    return c;
  }
  int fds[2];
};

// Pumps until done() or the deadline; false at the deadline.
template <typename F>
bool PumpUntil(QtHost& host, F done, double seconds = 10) {
  // done() is tested before the first pass, so a condition that already holds returns true without
  // pumping. The deadline is looked at between passes and does not interrupt a DoEvents() in
  // progress.
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    host.DoEvents();
  }
  return true;
}

TEST(QtHost, PostedCallsRunOnceFromThisThreadAndOthers) {
  QtHost host;
  std::vector<int> ran;
  host.Reactor().Post([&] { ran.push_back(1); });
  auto poster = host.Reactor().ThreadSafePoster();
  // The join puts the second call in the queue before any pumping starts, which is what makes the
  // order {1, 2} certain.
  std::thread([&] { poster([&] { ran.push_back(2); }); }).join();
  ASSERT_TRUE(PumpUntil(host, [&] { return ran.size() == 2; }));
  // One more pass after both have run would append a call that was delivered twice.
  host.DoEvents();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(QtHost, PosterThatOutlivesTheHostDropsItsCalls) {
  std::function<void(std::function<void()>)> poster;
  bool ran = false;
  {
    QtHost host;
    poster = host.Reactor().ThreadSafePoster();
  }
  // The host is gone by now but the poster is still callable. Qt's own loop is then pumped
  // directly, so a call left in its queue would show.
  poster([&] { ran = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(QtHost, TimerRunsOnceNotBeforeItsDeadlineAndACancelledOneNever) {
  QtHost host;
  int ran = 0;
  bool cancelled_ran = false;
  // Taken before the timer is started, so the measured span cannot come out shorter than the real
  // wait. The 0.05 is in seconds and is compared with 50 ms below.
  const auto start = Clock::now();
  Clock::time_point when;
  host.Reactor().StartTimer(0.05, [&] {
    ++ran;
    when = Clock::now();
  });
  const auto cancelled =
      host.Reactor().StartTimer(0.01, [&] { cancelled_ran = true; });
  // The cancelled timer is due at 10 ms, before the 50 ms one. Once the later one has run, a
  // failed cancellation would have had its chance to show.
  host.Reactor().CancelTimer(cancelled);
  ASSERT_TRUE(PumpUntil(host, [&] { return ran == 1; }));
  EXPECT_GE(when - start, std::chrono::milliseconds(50));
  for (int i = 0; i < 20; ++i) host.DoEvents();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(cancelled_ran);
}

TEST(QtHost, WatchDeliversThePollEventsOfItsDescriptorUntilRemoved) {
  QtHost host;
  Pipe p;
  std::string got;
  short seen = 0;
  // Takes one byte per call, which leaves the pipe empty and the watch quiet until the next Put.
  const auto id = host.Reactor().AddWatch(p.fds[0], POLLIN, [&](short revents) {
    seen = revents;
    got += p.Take();
  });
  p.Put("a");
  ASSERT_TRUE(PumpUntil(host, [&] { return got == "a"; }));
  EXPECT_EQ(seen, POLLIN);
  // The watch keeps its id while it asks for no events. The "b" stays in the pipe and is delivered
  // when POLLIN is asked for again, with no new write: readiness is a state here, not an edge.
  host.Reactor().SetWatchEvents(id, 0);
  p.Put("b");
  for (int i = 0; i < 5; ++i) host.DoEvents();
  EXPECT_EQ(got, "a") << "a watch for no events is quiet";
  host.Reactor().SetWatchEvents(id, POLLIN);
  ASSERT_TRUE(PumpUntil(host, [&] { return got == "ab"; }));
  host.Reactor().RemoveWatch(id);
  p.Put("c");
  for (int i = 0; i < 5; ++i) host.DoEvents();
  EXPECT_EQ(got, "ab");
}

TEST(QtHost, HangupReachesAReadWatch) {
  QtHost host;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  short seen = 0;
  // Only POLLIN is asked for, yet POLLHUP must arrive, since poll() reports a hangup unasked. The
  // result is tested with a mask because other bits may come with it.
  const auto id = host.Reactor().AddWatch(
      fds[0], POLLIN, [&](short revents) { seen = revents; });
  close(fds[1]);
  EXPECT_TRUE(PumpUntil(host, [&] { return seen != 0; }));
  EXPECT_TRUE(seen & POLLHUP);
  // The watch goes before its descriptor is closed, so the host never watches a number the system
  // may hand out again.
  host.Reactor().RemoveWatch(id);
  close(fds[0]);
}

TEST(QtHost, NestedDoEventsRunsOtherEventsButNotTheRunningWatch) {
  QtHost host;
  Pipe p;
  int entered = 0;
  bool posted_ran = false;
  int depth_inside = 0;
  // The byte stays unread through the nested passes, so the descriptor is ready all that time and
  // a re-entry would raise entered to 2. The posted call has to run in one of those passes: the
  // outer DoEvents() is depth 1, the nested one depth 2, and the count is back at 0 once both have
  // returned.
  host.Reactor().AddWatch(p.fds[0], POLLIN, [&](short) {
    ++entered;
    host.Reactor().Post([&] {
      posted_ran = true;
      depth_inside = host.Depth();
    });
    // Still readable: a nested pass must not deliver it into itself.
    for (int i = 0; i < 5; ++i) host.DoEvents();
    // Emptying the pipe before returning keeps the watch from firing again in the passes that
    // follow.
    p.Take();
  });
  p.Put("x");
  ASSERT_TRUE(PumpUntil(host, [&] { return entered == 1 && posted_ran; }));
  for (int i = 0; i < 5; ++i) host.DoEvents();
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(depth_inside, 2);
  EXPECT_EQ(host.Depth(), 0);
}

TEST(QtHost, AWatchMayRemoveItselfFromItsHandler) {
  QtHost host;
  Pipe p;
  int entered = 0;
  PosixReactor::WatchId id = 0;
  // The handler captures id by reference, as its value is known only when AddWatch() returns. It
  // leaves the byte unread, so a watch that survived its removal would fire again in the extra
  // passes.
  id = host.Reactor().AddWatch(p.fds[0], POLLIN, [&](short) {
    ++entered;
    host.Reactor().RemoveWatch(id);
  });
  p.Put("x");
  ASSERT_TRUE(PumpUntil(host, [&] { return entered == 1; }));
  for (int i = 0; i < 5; ++i) host.DoEvents();
  EXPECT_EQ(entered, 1);
}

TEST(QtHost, DoEventsReturnsWhenNothingIsPending) {
  QtHost host;
  const auto start = Clock::now();
  host.DoEvents();
  // A bounded sleep, never for ever: a wait beneath reads its clock.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

TEST(QtHost, HandlerExceptionGoesToTheErrorCallbackAndTheLoopGoesOn) {
  QtHost host;
  std::string reported;
  // The exception arrives as a pointer and has to be rethrown to read its text. If it escaped
  // DoEvents() instead, it would end the test before the second posted call ran.
  host.SetOnHandlerError([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      reported = x.what();
    }
  });
  bool later = false;
  host.Reactor().Post([] { throw std::runtime_error("handler failed"); });
  host.Reactor().Post([&] { later = true; });
  ASSERT_TRUE(PumpUntil(host, [&] { return later; }));
  EXPECT_EQ(reported, "handler failed");
}

TEST(QtHost, UpdateTimerTicksAfterItsIntervalAndNeverWhileDisabled) {
  QtHost host;
  auto timer = host.CreateUpdateTimer();
  EXPECT_FALSE(timer->Enabled());
  int ticks = 0;
  timer->SetOnTimer([&] { ++ticks; });
  // Milliseconds, unlike the seconds StartTimer() takes.
  timer->SetInterval(20);
  for (int i = 0; i < 20; ++i) host.DoEvents();
  EXPECT_EQ(ticks, 0) << "disabled";
  const auto start = Clock::now();
  timer->SetEnabled(true);
  ASSERT_TRUE(PumpUntil(host, [&] { return ticks == 1; }));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
  // Reaching 3 shows that the timer repeats. The equality needs ticks to arrive one per pass: a
  // jump from 2 to 4 would run into the deadline.
  ASSERT_TRUE(PumpUntil(host, [&] { return ticks == 3; }));
  timer->SetEnabled(false);
  const int stopped_at = ticks;
  for (int i = 0; i < 30; ++i) host.DoEvents();
  EXPECT_EQ(ticks, stopped_at);
  timer->SetInterval(0);
  timer->SetEnabled(true);
  for (int i = 0; i < 30; ++i) host.DoEvents();
  EXPECT_EQ(ticks, stopped_at) << "an interval of 0 never ticks";
  EXPECT_THROW(timer->SetInterval(-1), ComponentError);
}

TEST(QtHost, UserModeIsRunModeUnlessSetToDesignMode) {
  QtHost host;
  EXPECT_TRUE(host.UserMode());
  host.SetUserMode(false);
  EXPECT_FALSE(host.UserMode());
}

TEST(QtHost, TimerIsSecondsSinceMidnight) {
  QtHost host;
  const float t = host.Timer();
  EXPECT_GE(t, 0.0f);
  // A day has 24 * 60 * 60 = 86400 seconds; the bound is strict because midnight starts again at
  // 0.
  EXPECT_LT(t, 86400.0f);
}

// A step of the wall clock (a daylight-saving change) shows in Timer() from
// the next pass of the application's loop, but never inside a wait: a
// handler that a wait runs still reads the time the wait began on.
TEST(QtHost, TimerTakesUpAWallClockStepAtTheNextPassOfTheLoop) {
  QtHost host;
  double wall = 1000;
  // The lambda reads wall by reference, so changing the variable steps the clock. The tolerance of
  // 1 in the checks leaves room for the real time the test takes.
  host.SetWallClock([&] { return wall; });
  EXPECT_NEAR(host.Timer(), 1000, 1);
  wall += 3600;
  EXPECT_NEAR(host.Timer(), 1000, 1) << "no pass yet";

  // 0 means "not run yet", which works because the expected reading is near 1000.
  float inside_wait = 0;
  host.Reactor().Post([&] { inside_wait = host.Timer(); });
  ASSERT_TRUE(PumpUntil(host, [&] { return inside_wait != 0; }));
  EXPECT_NEAR(inside_wait, 1000, 1) << "a wait's passes keep the time";
  EXPECT_NEAR(host.Timer(), 1000, 1);

  // Pumped through Qt and not through host.DoEvents(), which makes it a pass of the loop and not
  // of a wait. The step then shows: 1000 + 3600 = 4600.
  QCoreApplication::processEvents();
  EXPECT_NEAR(host.Timer(), 4600, 1) << "the loop's own pass takes it up";
  wall -= 3600;
  QCoreApplication::processEvents();
  EXPECT_NEAR(host.Timer(), 1000, 1) << "and a step back as well";
}

// The control embedded in a Qt application, over loopback TCP to the
// simulated scale, under de_DE.
class QtHostOnSim : public ::testing::Test {
 protected:
  // Members are built in the order scale, server, host, control, and each uses an earlier one, so
  // keep that order. Port 0 lets the system choose, which is why port() is read only after
  // Start().
  QtHostOnSim() : server(scale, 0), k(host) {
    scale.SetSettleTime(sim::Seconds(0));
    server.Start();
    k.InitProperties();
    k.SetCommType(kvTCPClient);
    k.SetRemoteHost("127.0.0.1");
    k.SetRemotePort(server.port());
  }
  // Closes the link while the server and host still exist; the members are destroyed after this
  // body.
  ~QtHostOnSim() override {
    int16_t close = kFalse;
    k.ScaleOpen(close);
  }
  // Kept out of the constructor so that a test can change the host's mode before opening. A failed
  // assertion here leaves only this helper, not the calling test.
  void Open() {
    int16_t open = kTrue;
    ASSERT_EQ(k.ScaleOpen(open), 1);
  }
  sim::SimulatedScale scale;
  sim::TcpServer server;
  QtHost host;
  Kolvar k;
};

TEST_F(QtHostOnSim, NestedWaitDeliversTheScalesReplyUnderACommaLocale) {
  if (!testing::InCommaLocale()) GTEST_SKIP() << "de_DE could not be built";
  Open();
  // The loads give fractional weights (12.3456 kg is about 27.2 lb), so a number read by de_DE's
  // rules, where the point is not the decimal sign, would differ from the snapshot.
  for (const double kg : {12.3456, 0.5, 2.25}) {
    scale.PlaceLoad(kg);
    const sim::ScaleSnapshot s = scale.Snapshot();
    float w = 0;
    ASSERT_TRUE(k.GetStdWt(w));
    EXPECT_FLOAT_EQ(w, static_cast<float>(s.weight));
    EXPECT_EQ(k.WtUnits(), kvPounds);
    ASSERT_TRUE(k.GetHiResWt(w));
    EXPECT_FLOAT_EQ(w, static_cast<float>(s.high_res_weight));
  }
}

TEST_F(QtHostOnSim, OnScaleCommIsASignalWhoseSlotsRunBeforeTheRaiseReturns) {
  Open();
  k.SetWtNotification(kvEveryWeight);
  scale.PlaceLoad(1.0);
  std::vector<int16_t> codes;
  float seen_wt = 0;
  QObject::connect(&host, &QtHost::OnScaleComm, [&](Kolvar* sender) {
    EXPECT_EQ(sender, &k);
    codes.push_back(sender->ScaleCommEvent());
    seen_wt = sender->Wt();
  });
  float w = 0;
  // Nothing is pumped between this call and the checks, so a queued signal would leave codes
  // empty.
  ASSERT_TRUE(k.GetStdWt(w));
  EXPECT_EQ(codes, std::vector<int16_t>{kEventWeight});
  EXPECT_EQ(seen_wt, w);
}

TEST_F(QtHostOnSim, UpdateLoopPollsOnItsQTimer) {
  Open();
  k.SetWtNotification(kvEveryWeight);
  int weights = 0;
  QObject::connect(&host, &QtHost::OnScaleComm, [&](Kolvar* sender) {
    if (sender->ScaleCommEvent() == kEventWeight) ++weights;
  });
  k.SetSyncRate(kvSync10PerSec);
  k.SetOpMode(kvSyncStdReso);
  // The test asks for no weight itself; the three events can come only from the control's own
  // polling.
  EXPECT_TRUE(PumpUntil(host, [&] { return weights >= 3; }));
  // The slot refers to the local weights, so the polling mode is left while that variable still
  // exists.
  k.SetOpMode(kvAsync);
}

TEST_F(QtHostOnSim, InDesignModeAReplyChangesNoReadOnlyProperty) {
  host.SetUserMode(false);
  // Created after the switch to design mode, so it counts only what the opening and the reply
  // cause.
  QSignalSpy changes(&host, &QtHost::OnPropertyChanged);
  scale.PlaceLoad(3.0);
  int16_t open = kTrue;
  k.ScaleOpen(open);
  float w = 0;
  k.GetStdWt(w);
  EXPECT_EQ(k.Wt(), 0.0f);
  EXPECT_EQ(k.WtUnits(), kvNotAvailable);
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(QtHostOnSim, ASilentScaleTimesOutThroughTheSlicedWait) {
  Open();
  // Set after Open(), so that the opening succeeds and only the weight request goes unanswered.
  scale.SetFault(sim::Fault::kSilent);
  float w = 1;
  EXPECT_FALSE(k.GetStdWt(w));
  EXPECT_EQ(k.ScaleCommEvent(), kEventReplyTimeout);
}

}  // namespace
}  // namespace kolvar
