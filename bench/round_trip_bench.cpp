// GetStdWt round trips over loopback TCP against a scale thread, beside the
// raw round trip of the same bytes, and the CPU that a silent reply wait
// costs. Prints its figures; run it by hand:
//   build-posix/bench/kolvar_round_trip_bench [samples]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "loopback_scale.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double median_us;
  double p99_us;
};

// The vector comes in by value, so the sort leaves the caller's samples in their order. It must
// not be empty, as both figures are read by index: 5000 samples give elements 2500 and 4950, while
// 100 give 50 and 99, so p99 is then the slowest sample.
Figures Summarise(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Opens a blocking connection of its own and times one exchange after another, so no two requests
// overlap. A failed connect, write or read ends the process, so a returned vector holds exactly
// `samples` times.
std::vector<double> RawRoundTrips(int port, int samples) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("raw connect");
    std::exit(1);
  }
  const int on = 1;
  // Without this, Nagle's algorithm could hold the small write back while earlier data is
  // unacknowledged, and the baseline would include that delay.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::vector<double> us;
  char chunk[256];
  for (int i = 0; i < samples; ++i) {
    const auto start = Clock::now();
    if (write(fd, "W\r", 2) != 2) std::exit(1);
    std::string got;
    // TCP may deliver the reply in several parts. Searching all that has been gathered finds the
    // terminator even when CR and ETX come in separate reads.
    while (got.find("\r\x03") == std::string::npos) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) std::exit(1);
      got.append(chunk, static_cast<std::size_t>(n));
    }
    us.push_back(Micros(Clock::now() - start));
  }
  close(fd);
  return us;
}

// User plus system time of the whole process, so the scale thread's work counts as well as the
// control's.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that atoi cannot read gives 0, which is raised to 100 like any smaller count, so
  // Summarise never gets an empty vector.
  const int samples = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  kolvar::bench::ScaleThread scale;

  // Locals are destroyed in reverse order: the control goes before the host it refers to, and both
  // before the scale thread.
  kolvar::PosixHost host;
  kolvar::Kolvar k(host);
  k.InitProperties();
  k.SetCommType(kolvar::kvTCPClient);
  k.SetRemoteHost("127.0.0.1");
  k.SetRemotePort(scale.Port());
  int16_t open = kolvar::kTrue;
  if (k.ScaleOpen(open) != 1) {
    std::fprintf(stderr, "the control did not open the link\n");
    return 1;
  }

  // Warm both paths up before measuring.
  RawRoundTrips(scale.Port(), 200);
  float wt = 0;
  for (int i = 0; i < 200; ++i) k.GetStdWt(wt);

  const Figures raw = Summarise(RawRoundTrips(scale.Port(), samples));
  std::vector<double> control_us;
  for (int i = 0; i < samples; ++i) {
    const auto start = Clock::now();
    if (!k.GetStdWt(wt)) {
      std::fprintf(stderr, "GetStdWt failed at sample %d\n", i);
      return 1;
    }
    control_us.push_back(Micros(Clock::now() - start));
  }
  const Figures control = Summarise(control_us);

  std::printf("GetStdWt round trip over loopback TCP, %d samples\n", samples);
  std::printf("  raw socket   median %8.1f us   p99 %8.1f us\n", raw.median_us,
              raw.p99_us);
  std::printf("  GetStdWt     median %8.1f us   p99 %8.1f us\n",
              control.median_us, control.p99_us);
  std::printf("  above raw    median %8.1f us   (aim: < 50 us)\n",
              control.median_us - raw.median_us);

  // Set only after the timed loops, since from here on GetStdWt is expected to run into its
  // time-out.
  scale.silent = true;
  const double cpu_before = CpuSeconds();
  const auto wall_before = Clock::now();
  const bool answered = k.GetStdWt(wt);
  const double wall =
      std::chrono::duration<double>(Clock::now() - wall_before).count();
  const double cpu = CpuSeconds() - cpu_before;
  std::printf("Silent reply wait (%s after %.2f s)\n",
              answered ? "answered?" : "timed out", wall);
  // CPU time over elapsed time: 0.015 s of CPU in a 3 s wait would print as 15.0 ms and 0.50%.
  std::printf("  CPU %.1f ms = %.2f%% of a core   (aim: < 1%%)\n", cpu * 1e3,
              100.0 * cpu / wall);
  // What the machine charges for the wake-ups alone: the same 2 ms blocks
  // with nothing else done.
  const double idle_cpu_before = CpuSeconds();
  const auto idle_start = Clock::now();
  // Each ppoll() watches no descriptors and just sleeps, so one second holds at most about 500
  // wake-ups.
  while (Clock::now() - idle_start < std::chrono::seconds(1)) {
    timespec two_ms{0, 2000000};
    ppoll(nullptr, 0, &two_ms, nullptr);
  }
  const double idle_wall =
      std::chrono::duration<double>(Clock::now() - idle_start).count();
  std::printf("  bare 2 ms ppoll() loop on this machine: %.2f%% of a core\n",
              100.0 * (CpuSeconds() - idle_cpu_before) / idle_wall);
  int16_t close_link = kolvar::kFalse;
  k.ScaleOpen(close_link);
  return 0;
}
