// What every platform's loop does, the same on each: posted calls, timers,
// watches, waits, nesting, handler errors and the update timer. Built into
// each platform's suite with that platform's platform_under_test.h.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/error.h"
#include "platform_under_test.h"

namespace kolvar::contract {
namespace {

using Clock = std::chrono::steady_clock;

// The waits sleep with the caller's time limit; what happens meanwhile
// ends the sleep. A limit of 30 s that is not reached within 10 s shows the
// wake came from the event.
constexpr double kLongLimit = 30.0;
constexpr auto kWellBeforeTheLimit = std::chrono::seconds(10);

TEST(LoopContract, DoEventsRunsEveryPendingPostedCallOnce) {
  Host host;
  std::vector<int> ran;
  host.Post([&] { ran.push_back(1); });
  host.Post([&] {
    ran.push_back(2);
    // Queued from inside a pass: runs on the next pass, not this one.
    host.Post([&] { ran.push_back(3); });
  });
  host.DoEvents();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  host.DoEvents();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(LoopContract, PostFromAnotherThreadWakesABlockedRun) {
  Host host;
  bool ran = false;
  std::thread worker([&] {
    host.Post([&] {
      ran = true;
      host.Stop();
    });
  });
  host.Run();
  worker.join();
  EXPECT_TRUE(ran);
}

TEST(LoopContract, TimerRunsOnceNotBeforeItsDeadline) {
  Host host;
  const auto start = Clock::now();
  std::vector<Clock::time_point> runs;
  host.StartTimer(0.03, [&] {
    runs.push_back(Clock::now());
    host.Stop();
  });
  host.Run();
  host.RunFor(0.05);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_GE(runs[0] - start, std::chrono::milliseconds(30));
}

TEST(LoopContract, CancelledTimerNeverRuns) {
  Host host;
  bool ran = false;
  const auto id = host.StartTimer(0.001, [&] { ran = true; });
  host.CancelTimer(id);
  host.RunFor(0.02);
  EXPECT_FALSE(ran);
}

// Timers that come due together run earliest deadline first, also after
// others were cancelled from among them, and one that a handler starts
// waits for a later pass.
TEST(LoopContract, DueTimersRunInDeadlineOrder) {
  Host host;
  std::vector<int> order;
  host.StartTimer(0.003, [&] { order.push_back(4); });
  host.StartTimer(0.001, [&] {
    order.push_back(1);
    host.StartTimer(0, [&] { order.push_back(5); });
  });
  const auto first = host.StartTimer(0.001, [&] { order.push_back(0); });
  host.StartTimer(0.002, [&] { order.push_back(3); });
  const auto second = host.StartTimer(0.002, [&] { order.push_back(0); });
  host.StartTimer(0.002, [&] {
    order.push_back(2);
    host.Stop();
  });
  host.CancelTimer(first);
  host.CancelTimer(second);
  // Due together: the handlers run in one pass, after the last deadline.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  host.Run();
  host.RunFor(0.01);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 4, 5}));
}

TEST(LoopContract, DoEventsReturnsWhenNothingIsPending) {
  Host host;
  host.StartTimer(30, [] {});
  const auto start = Clock::now();
  host.DoEvents();
  // It never waits for the next event: the control's waits rely on it.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

TEST(LoopContract, WaitForEventsEndsAtItsTimeLimitNotBefore) {
  Host host;
  const auto start = Clock::now();
  host.WaitForEvents(0.03);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_LT(Clock::now() - start, kWellBeforeTheLimit);
}

// Each on a host of its own: a wait right after a pass that ran a handler
// may only look, as its caller checks its flags again anyway.
TEST(LoopContract, WaitForEventsIsWokenByAPostATimerAndAReadySource) {
  const auto start = Clock::now();
  {
    Host host;
    bool ran = false;
    std::thread poster([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      host.Post([&] { ran = true; });
    });
    host.WaitForEvents(kLongLimit);
    poster.join();
    EXPECT_TRUE(ran);
  }
  {
    Host host;
    bool ticked = false;
    host.StartTimer(0.02, [&] { ticked = true; });
    host.WaitForEvents(kLongLimit);
    EXPECT_TRUE(ticked);
  }
  {
    Host host;
    ReadySource source;
    int delivered = 0;
    source.Watch(host, [&] {
      ++delivered;
      source.Consume();
    });
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      source.MakeReady();
    });
    host.WaitForEvents(kLongLimit);
    setter.join();
    EXPECT_EQ(delivered, 1);
  }
  EXPECT_LT(Clock::now() - start, kWellBeforeTheLimit);
}

TEST(LoopContract, WaitForEventsHandlesWhatIsPendingWithoutSleeping) {
  Host host;
  int ran = 0;
  host.Post([&] { ++ran; });
  const auto start = Clock::now();
  host.WaitForEvents(kLongLimit);
  host.StartTimer(0, [&] { ++ran; });
  host.WaitForEvents(kLongLimit);
  EXPECT_EQ(ran, 2);
  EXPECT_LT(Clock::now() - start, kWellBeforeTheLimit);
}

TEST(LoopContract, AWaitNestedInAHandlerEndsAtItsOwnLimit) {
  Host host;
  Clock::duration nested{};
  host.Post([&] {
    const auto start = Clock::now();
    host.WaitForEvents(0.03);
    nested = Clock::now() - start;
  });
  const auto start = Clock::now();
  host.WaitForEvents(kLongLimit);
  EXPECT_GE(nested, std::chrono::milliseconds(30));
  EXPECT_LT(Clock::now() - start, kWellBeforeTheLimit);
}

TEST(LoopContract, WatchDeliversAReadySourceUntilItIsConsumedOrRemoved) {
  Host host;
  ReadySource source;
  int delivered = 0;
  const auto id = source.Watch(host, [&] {
    ++delivered;
    source.Consume();
  });
  host.DoEvents();
  EXPECT_EQ(delivered, 0);
  source.MakeReady();
  host.DoEvents();
  EXPECT_EQ(delivered, 1);
  host.DoEvents();
  EXPECT_EQ(delivered, 1) << "consumed by its handler";
  host.RemoveWatch(id);
  source.MakeReady();
  host.RunFor(0.005);
  EXPECT_EQ(delivered, 1) << "removed";
}

TEST(LoopContract, EveryReadySourceHasItsTurnInOnePass) {
  Host host;
  ReadySource first;
  ReadySource second;
  std::vector<int> order;
  first.Watch(host, [&] {
    order.push_back(1);
    first.Consume();
  });
  second.Watch(host, [&] {
    order.push_back(2);
    second.Consume();
  });
  second.MakeReady();
  first.MakeReady();
  host.DoEvents();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(LoopContract, NestedDoEventsRunsOtherEventsButNotTheRunningWatch) {
  Host host;
  ReadySource source;
  int entered = 0;
  bool posted_ran = false;
  int depth_inside = 0;
  source.Watch(host, [&] {
    ++entered;
    host.Post([&] {
      posted_ran = true;
      depth_inside = host.Depth();
    });
    // Still ready: a nested pass must not deliver it into itself.
    for (int i = 0; i < 5; ++i) host.DoEvents();
    source.Consume();
  });
  source.MakeReady();
  host.DoEvents();
  EXPECT_EQ(entered, 1);
  EXPECT_TRUE(posted_ran);
  EXPECT_EQ(depth_inside, 2);
  EXPECT_EQ(host.Depth(), 0);
}

TEST(LoopContract, TopLevelWatchIsNeverDeliveredInsideDoEvents) {
  Host host;
  ReadySource source;
  std::vector<int> depths;
  source.Watch(
      host,
      [&] {
        depths.push_back(host.Depth());
        source.Consume();
        host.Stop();
      },
      Host::Delivery::kTopLevelOnly);
  source.MakeReady();
  host.DoEvents();
  host.Post([&] { host.DoEvents(); });  // a wait nested in a handler
  host.DoEvents();
  EXPECT_TRUE(depths.empty());
  host.Run();
  EXPECT_EQ(depths, (std::vector<int>{1}));
}

TEST(LoopContract, HandlerExceptionGoesToTheErrorCallbackAndTheLoopGoesOn) {
  Host host;
  std::vector<std::string> errors;
  host.SetOnHandlerError([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const Error& error) {
      errors.push_back(std::to_string(error.number()) + " " + error.what());
    }
  });
  bool later_ran = false;
  host.Post([] { throw ComponentError(8012, "port gone"); });
  host.StartTimer(0, [] { throw ComponentError(40006, "not connected"); });
  host.Post([&] { later_ran = true; });
  EXPECT_NO_THROW(host.RunFor(0.01));
  EXPECT_TRUE(later_ran);
  EXPECT_EQ(errors, (std::vector<std::string>{"40006 not connected",
                                              "8012 port gone"}));
}

TEST(LoopContract, UpdateTimerTicksAfterIntervalAndNeverWhileDisabled) {
  Host host;
  auto timer = host.CreateUpdateTimer();
  std::vector<Clock::time_point> ticks;
  timer->SetOnTimer([&] { ticks.push_back(Clock::now()); });
  timer->SetInterval(25);
  host.RunFor(0.04);
  EXPECT_TRUE(ticks.empty());

  const auto enabled_at = Clock::now();
  timer->SetEnabled(true);
  ASSERT_TRUE([&] {
    for (int i = 0; i < 50 && ticks.size() < 2; ++i) host.WaitForEvents(1.0);
    return ticks.size() >= 2;
  }());
  EXPECT_GE(ticks[0] - enabled_at, std::chrono::milliseconds(25));
  EXPECT_GE(ticks[1] - ticks[0], std::chrono::milliseconds(25));

  timer->SetEnabled(false);
  const std::size_t seen = ticks.size();
  host.RunFor(0.06);
  EXPECT_EQ(ticks.size(), seen);
}

TEST(LoopContract, SettingIntervalWhileEnabledStartsTheCountdownAgain) {
  Host host;
  auto timer = host.CreateUpdateTimer();
  int ticks = 0;
  timer->SetOnTimer([&] { ++ticks; });
  timer->SetInterval(40);
  timer->SetEnabled(true);
  const auto rearmed_at = Clock::now() + std::chrono::milliseconds(30);
  host.StartTimer(0.03, [&] { timer->SetInterval(40); });
  Clock::time_point first;
  while (ticks == 0) {
    host.DoEvents();
    first = Clock::now();
  }
  EXPECT_GE(first - rearmed_at, std::chrono::milliseconds(40));
  EXPECT_EQ(timer->Interval(), 40);
}

TEST(LoopContract, TimerIsSecondsSinceMidnight) {
  Host host;
  const float t = host.Timer();
  EXPECT_GE(t, 0.0f);
  EXPECT_LT(t, 86400.0f);
  EXPECT_NEAR(t, SecondsSinceLocalMidnight(), 1.0);
}

}  // namespace
}  // namespace kolvar::contract
