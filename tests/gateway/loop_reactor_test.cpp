#include "gateway/loop_reactor.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace kolvar::gateway {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Put() { ASSERT_EQ(write(fds[1], "x", 1), 1); }
  void Take() {
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
  }
  int fds[2];
};

class LoopReactorTest : public ::testing::Test {
 protected:
  PosixHost host_;
  LoopReactor reactor_{host_};
};

TEST_F(LoopReactorTest, DeliversEachReadyDescriptorOnTheHostsLoop) {
  Pipe a;
  Pipe b;
  std::vector<std::string> seen;
  reactor_.AddWatch(a.fds[0], POLLIN, [&](short revents) {
    EXPECT_EQ(revents, POLLIN);
    a.Take();
    seen.push_back("a");
  });
  const auto watch_b = reactor_.AddWatch(b.fds[0], POLLIN, [&](short) {
    b.Take();
    seen.push_back("b");
  });
  a.Put();
  b.Put();
  host_.RunFor(0.05);
  EXPECT_EQ(seen.size(), 2u);
  // A watch for no events, and a removed one, are not delivered.
  reactor_.SetWatchEvents(watch_b, 0);
  b.Put();
  host_.RunFor(0.05);
  EXPECT_EQ(seen.size(), 2u);
  reactor_.SetWatchEvents(watch_b, POLLIN);
  host_.RunFor(0.05);
  EXPECT_EQ(seen.size(), 3u);
  reactor_.RemoveWatch(watch_b);
  b.Put();
  host_.RunFor(0.05);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(LoopReactorTest, AWatchRemovedByAnEarlierHandlerIsNotDelivered) {
  Pipe a;
  Pipe b;
  int delivered = 0;
  PosixReactor::WatchId ids[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    ids[i] = reactor_.AddWatch((i == 0 ? a : b).fds[0], POLLIN, [&, i](short) {
      ++delivered;
      reactor_.RemoveWatch(ids[1 - i]);
      reactor_.RemoveWatch(ids[i]);
    });
  }
  a.Put();
  b.Put();
  host_.RunFor(0.05);
  EXPECT_EQ(delivered, 1);
}

TEST_F(LoopReactorTest, TimersRunInOrderNeverEarlyAndCancelled) {
  std::vector<int> order;
  const auto start = Clock::now();
  std::vector<Clock::duration> at(3);
  reactor_.StartTimer(0.03, [&] {
    order.push_back(3);
    at[2] = Clock::now() - start;
  });
  reactor_.StartTimer(0.01, [&] {
    order.push_back(1);
    at[0] = Clock::now() - start;
  });
  const auto cancelled =
      reactor_.StartTimer(0.005, [&] { order.push_back(0); });
  reactor_.StartTimer(0.02, [&] {
    order.push_back(2);
    at[1] = Clock::now() - start;
  });
  reactor_.CancelTimer(cancelled);
  host_.RunFor(0.1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_GE(at[0], std::chrono::milliseconds(10));
  EXPECT_GE(at[1], std::chrono::milliseconds(20));
  EXPECT_GE(at[2], std::chrono::milliseconds(30));
}

// Timers use their slots again: an id that ran or was cancelled names no
// later timer, and timers due together run in the order they were started,
// however many were cancelled before them.
TEST_F(LoopReactorTest, AnOldIdCancelsNothingAndEqualTimersKeepTheirOrder) {
  std::vector<int> order;
  const auto ran = reactor_.StartTimer(0, [&] { order.push_back(-1); });
  host_.RunFor(0.01);
  const auto cancelled = reactor_.StartTimer(0.5, [&] { order.push_back(-2); });
  reactor_.CancelTimer(cancelled);
  for (int i = 0; i < 300; ++i) {
    reactor_.CancelTimer(reactor_.StartTimer(0.5, [] {}));
  }
  for (int i = 0; i < 5; ++i) {
    reactor_.StartTimer(0.01, [&order, i] { order.push_back(i); });
  }
  reactor_.CancelTimer(ran);
  reactor_.CancelTimer(cancelled);
  host_.RunFor(0.05);
  EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2, 3, 4}));
}

// A control waits inside its timer's handler; the other scales' timers and
// descriptors are served from inside that wait.
TEST_F(LoopReactorTest, AWaitInsideAHandlerServesTheOthers) {
  Pipe a;
  bool read_inside = false;
  bool timer_inside = false;
  bool waiting = false;
  reactor_.AddWatch(a.fds[0], POLLIN, [&](short) {
    a.Take();
    read_inside = waiting;
  });
  reactor_.StartTimer(0, [&] {
    waiting = true;
    a.Put();
    host_.WaitForEvents(0.02);
    host_.WaitForEvents(0.02);
    waiting = false;
  });
  reactor_.StartTimer(0.01, [&] { timer_inside = waiting; });
  host_.RunFor(0.1);
  EXPECT_TRUE(read_inside);
  EXPECT_TRUE(timer_inside);
}

// Many scales whose timers come due together, each waiting in its handler
// as a control waits for a reply: they nest only so deep, and every one
// still runs.
TEST_F(LoopReactorTest, WaitingTimersNestOnlySoDeepAndAllRun) {
  const int timers = LoopReactor::kMaxNestedTimers * 2 + 10;
  int ran = 0;
  int depth = 0;
  int deepest = 0;
  for (int i = 0; i < timers; ++i) {
    reactor_.StartTimer(0, [&] {
      ++ran;
      deepest = std::max(deepest, ++depth);
      host_.WaitForEvents(0.0005);
      --depth;
    });
  }
  for (int pass = 0; pass < 100 && ran < timers; ++pass) host_.RunFor(0.05);
  EXPECT_EQ(ran, timers);
  EXPECT_LE(deepest, LoopReactor::kMaxNestedTimers);
  EXPECT_GT(deepest, 1);
}

}  // namespace
}  // namespace kolvar::gateway
