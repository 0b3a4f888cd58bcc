// The POSIX host beyond what every platform's loop does (that is the
// contract suite's, tests/contract): its port numbers' device paths, and a
// post from the loop's own thread that needs no wake-up.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/posix_host.h"

namespace kolvar {
namespace {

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

TEST(PosixLoop, PortNumbersMapToDevicePaths) {
  PosixHost host;
  EXPECT_EQ(host.SerialPortPath(1), "/dev/ttyS0");
  EXPECT_EQ(host.SerialPortPath(4), "/dev/ttyS3");
  // Without a mapping the path uses the port number less one, so port 4 is ttyS3. A mapping
  // replaces the path of its own port only: port 2 keeps ttyS1.
  host.MapSerialPort(1, "/dev/serial/by-id/usb-scale");
  EXPECT_EQ(host.SerialPortPath(1), "/dev/serial/by-id/usb-scale");
  EXPECT_EQ(host.SerialPortPath(2), "/dev/ttyS1");
}

}  // namespace
}  // namespace kolvar
