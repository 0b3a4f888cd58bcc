// The POSIX host driven by another loop through its one descriptor: it is
// readable exactly when a pass has work, and RunDue does that work.
#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/posix_host.h"

namespace kolvar {
namespace {

// Whether fd is readable within timeout_ms (0: now).
bool Readable(int fd, int timeout_ms = 0) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

// A bound on waits that must end by themselves.
constexpr int kLongMs = 10000;

struct Pipe {
  Pipe() {
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2];
};

TEST(EventDescriptor, IsReadableOnlyWhileACallIsPosted) {
  PosixHost host;
  const int fd = host.EventDescriptor();
  EXPECT_EQ(host.EventDescriptor(), fd);
  EXPECT_FALSE(Readable(fd));
  int ran = 0;
  host.Post([&] { ++ran; });
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ(host.SecondsUntilDue(), 0);
  host.RunDue();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(Readable(fd));
}

TEST(EventDescriptor, CoversWatchesAddedBeforeAndAfterIt) {
  PosixHost host;
  Pipe before, after;
  std::vector<char> got;
  auto take = [&got](int fd) {
    return [&got, fd](short) {
      char c = 0;
      if (read(fd, &c, 1) == 1) got.push_back(c);
    };
  };
  host.AddWatch(before.fds[0], POLLIN, take(before.fds[0]));
  const int fd = host.EventDescriptor();
  // Only Run delivers it, and RunDue is a pass of Run.
  host.AddWatch(after.fds[0], POLLIN, take(after.fds[0]),
                PosixHost::Delivery::kTopLevelOnly);
  EXPECT_FALSE(Readable(fd));
  ASSERT_EQ(write(before.fds[1], "a", 1), 1);
  ASSERT_EQ(write(after.fds[1], "b", 1), 1);
  EXPECT_TRUE(Readable(fd));
  host.RunDue();
  EXPECT_EQ(got, (std::vector<char>{'a', 'b'}));
  EXPECT_FALSE(Readable(fd));
}

TEST(EventDescriptor, WakesForATimerAndForgetsItOnceRun) {
  PosixHost host;
  const int fd = host.EventDescriptor();
  EXPECT_TRUE(std::isinf(host.SecondsUntilDue()));
  const PosixHost::TimerId later = host.StartTimer(60, [] {});
  const double left = host.SecondsUntilDue();
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 60);
  host.CancelTimer(later);
  EXPECT_TRUE(std::isinf(host.SecondsUntilDue()));
  bool ran = false;
  host.StartTimer(0.02, [&] { ran = true; });
  while (!ran) {
    ASSERT_TRUE(Readable(fd, kLongMs));
    host.RunDue();
  }
  EXPECT_TRUE(std::isinf(host.SecondsUntilDue()));
  EXPECT_FALSE(Readable(fd));
}

TEST(EventDescriptor, APostFromAnotherThreadWakesTheForeignLoop) {
  PosixHost host;
  const int fd = host.EventDescriptor();
  bool ran = false;
  std::thread poster([&] { host.Post([&] { ran = true; }); });
  EXPECT_TRUE(Readable(fd, kLongMs));
  poster.join();
  host.RunDue();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kolvar
