// The POSIX host's loop: posted calls, timers, watches, nesting, and
// handler errors.
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/error.h"
#include "kolvar/posix_host.h"

namespace kolvar {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  Pipe() {
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Put(const char* s) const { ASSERT_EQ(write(fds[1], s, 1), 1); }
  char Take() const {
    char c = 0;
    EXPECT_EQ(read(fds[0], &c, 1), 1);
    return c;
  }
  int fds[2];
};

// The counters of this process's eventfds, by descriptor, from /proc.
std::map<int, uint64_t> EventfdCounts() {
  std::map<int, uint64_t> counts;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (error || target.string() != "anon_inode:[eventfd]") continue;
    const std::string fd = entry.path().filename().string();
    std::ifstream info("/proc/self/fdinfo/" + fd);
    std::string line;
    while (std::getline(info, line)) {
      if (line.rfind("eventfd-count:", 0) != 0) continue;
      const std::size_t at = line.find_first_not_of(" \t", 14);
      uint64_t count = 0;
      std::from_chars(line.data() + at, line.data() + line.size(), count, 16);
      counts[std::stoi(fd)] = count;
    }
  }
  return counts;
}

TEST(PosixLoop, ACallPostedOnTheLoopsOwnThreadWritesNoWakeUp) {
  const std::map<int, uint64_t> before = EventfdCounts();
  PosixHost host;
  std::vector<int> wake;
  for (const auto& [fd, count] : EventfdCounts()) {
    if (before.count(fd) == 0) wake.push_back(fd);
  }
  ASSERT_EQ(wake.size(), 1u) << "the loop's wake-up descriptor";
  bool ran = false;
  uint64_t after_post = 1;
  host.Post([&] {
    host.Post([&] { ran = true; });
    after_post = EventfdCounts().at(wake[0]);
  });
  host.RunFor(0.05);
  EXPECT_TRUE(ran);
  EXPECT_EQ(after_post, 0u) << "the pass that runs it sees the queue itself";
}

TEST(PosixLoop, DoEventsRunsEveryPendingPostedCallOnce) {
  PosixHost host;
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

TEST(PosixLoop, PostFromAnotherThreadWakesABlockedRun) {
  PosixHost host;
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

TEST(PosixLoop, TimerRunsOnceNotBeforeItsDeadline) {
  PosixHost host;
  int ticks = 0;
  const auto start = Clock::now();
  Clock::time_point fired;
  host.StartTimer(0.02, [&] {
    ++ticks;
    fired = Clock::now();
  });
  while (ticks == 0) host.DoEvents();
  EXPECT_GE(fired - start, std::chrono::milliseconds(20));
  host.RunFor(0.03);
  EXPECT_EQ(ticks, 1);
}

TEST(PosixLoop, CancelledTimerNeverRuns) {
  PosixHost host;
  bool ran = false;
  const auto id = host.StartTimer(0.001, [&] { ran = true; });
  host.CancelTimer(id);
  host.RunFor(0.01);
  EXPECT_FALSE(ran);
}

TEST(PosixLoop, DoEventsReturnsWhenNothingIsPending) {
  PosixHost host;
  host.StartTimer(30, [] {});
  const auto start = Clock::now();
  host.DoEvents();
  // It never waits for the next event: the control's waits rely on it.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

// The waits sleep in poll() with the caller's time limit; what happens
// meanwhile ends the sleep. A limit of 30 s that is not reached within 10 s
// shows the wake came from the event.
constexpr double kLongLimit = 30.0;
constexpr auto kWellBeforeTheLimit = std::chrono::seconds(10);

TEST(PosixLoop, WaitForEventsEndsAtItsTimeLimitNotBefore) {
  PosixHost host;
  const auto start = Clock::now();
  host.WaitForEvents(0.03);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_LT(Clock::now() - start, kWellBeforeTheLimit);
}

TEST(PosixLoop, WaitForEventsIsWokenByAPostFromAnotherThread) {
  PosixHost host;
  bool ran = false;
  const auto start = Clock::now();
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    host.Post([&] { ran = true; });
  });
  host.WaitForEvents(kLongLimit);
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_LT(Clock::now() - start, kWellBeforeTheLimit);
}

TEST(PosixLoop, WaitForEventsIsWokenByTheNextTimerAndByAReadyDescriptor) {
  PosixHost host;
  bool ticked = false;
  host.StartTimer(0.02, [&] { ticked = true; });
  const auto start = Clock::now();
  host.WaitForEvents(kLongLimit);
  EXPECT_TRUE(ticked);

  Pipe p;
  std::string got;
  host.AddWatch(p.fds[0], POLLIN, [&](short) { got += p.Take(); });
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.Put("r");
  });
  host.WaitForEvents(kLongLimit);
  writer.join();
  EXPECT_EQ(got, "r");
  EXPECT_LT(Clock::now() - start, kWellBeforeTheLimit);
}

TEST(PosixLoop, WaitForEventsHandlesWhatIsPendingWithoutSleeping) {
  PosixHost host;
  int ran = 0;
  host.Post([&] { ++ran; });
  const auto start = Clock::now();
  host.WaitForEvents(kLongLimit);
  host.StartTimer(0, [&] { ++ran; });
  host.WaitForEvents(kLongLimit);
  EXPECT_EQ(ran, 2);
  EXPECT_LT(Clock::now() - start, kWellBeforeTheLimit);
}

TEST(PosixLoop, AWaitNestedInAHandlerEndsAtItsOwnLimit) {
  PosixHost host;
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

TEST(PosixLoop, WatchDeliversReadableDescriptor) {
  PosixHost host;
  Pipe p;
  std::string got;
  const auto id = host.AddWatch(p.fds[0], POLLIN, [&](short revents) {
    EXPECT_TRUE(revents & POLLIN);
    got += p.Take();
  });
  p.Put("a");
  host.DoEvents();
  EXPECT_EQ(got, "a");
  host.RemoveWatch(id);
  p.Put("b");
  host.RunFor(0.005);
  EXPECT_EQ(got, "a");
}

TEST(PosixLoop, NestedDoEventsRunsOtherEventsButNotTheRunningWatch) {
  PosixHost host;
  Pipe p;
  int entered = 0;
  bool posted_ran = false;
  int depth_inside = 0;
  host.AddWatch(p.fds[0], POLLIN, [&](short) {
    ++entered;
    host.Post([&] {
      posted_ran = true;
      depth_inside = host.Depth();
    });
    // Still readable: a nested pass must not deliver it into itself.
    host.DoEvents();
    host.DoEvents();
    p.Take();
  });
  p.Put("x");
  host.DoEvents();
  EXPECT_EQ(entered, 1);
  EXPECT_TRUE(posted_ran);
  EXPECT_EQ(depth_inside, 2);
  EXPECT_EQ(host.Depth(), 0);
}

TEST(PosixLoop, TopLevelWatchIsNeverDeliveredInsideDoEvents) {
  PosixHost host;
  Pipe p;
  std::vector<int> depths;
  host.AddWatch(
      p.fds[0], POLLIN,
      [&](short) {
        depths.push_back(host.Depth());
        p.Take();
        host.Stop();
      },
      PosixHost::Delivery::kTopLevelOnly);
  p.Put("x");
  host.DoEvents();
  host.Post([&] { host.DoEvents(); });  // a wait nested in a handler
  host.DoEvents();
  EXPECT_TRUE(depths.empty());
  host.Run();
  EXPECT_EQ(depths, (std::vector<int>{1}));
}

TEST(PosixLoop, HandlerExceptionGoesToTheErrorCallbackAndTheLoopGoesOn) {
  PosixHost host;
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

TEST(PosixLoop, UpdateTimerTicksAfterIntervalAndNeverWhileDisabled) {
  PosixHost host;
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

TEST(PosixLoop, SettingIntervalWhileEnabledStartsTheCountdownAgain) {
  PosixHost host;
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

TEST(PosixLoop, TimerIsSecondsSinceMidnight) {
  PosixHost host;
  const float t = host.Timer();
  EXPECT_GE(t, 0.0f);
  EXPECT_LT(t, 86400.0f);
  EXPECT_NEAR(t, SecondsSinceLocalMidnight(), 1.0);
}

TEST(PosixLoop, PortNumbersMapToDevicePaths) {
  PosixHost host;
  EXPECT_EQ(host.SerialPortPath(1), "/dev/ttyS0");
  EXPECT_EQ(host.SerialPortPath(4), "/dev/ttyS3");
  host.MapSerialPort(1, "/dev/serial/by-id/usb-scale");
  EXPECT_EQ(host.SerialPortPath(1), "/dev/serial/by-id/usb-scale");
  EXPECT_EQ(host.SerialPortPath(2), "/dev/ttyS1");
}

}  // namespace
}  // namespace kolvar
