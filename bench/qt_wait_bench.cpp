// The Qt host beside the poll() host: the GetStdWt round trip over loopback
// TCP and the CPU that a silent 3-second reply wait costs on each. Prints
// its figures; run it by hand:
//   build/bench/kolvar_qt_wait_bench [samples]
#include <sys/resource.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "kolvar/qt/qt_host.h"
#include "loopback_scale.h"

namespace {

using Clock = std::chrono::steady_clock;

// User plus system time of the whole process, so the scale's own threads are counted too. During a
// silent wait they mostly sit blocked in read or accept.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// Runs the timed requests first and the silent wait last on one connection. Returns 0, or 1 when
// the link does not open or a sample fails.
int Measure(const char* name, kolvar::Host& host,
            kolvar::bench::ScaleThread& scale, int samples) {
  // The run before this one left the scale silent, and without the reset the next host would get
  // no replies.
  scale.silent = false;
  kolvar::Kolvar k(host);
  k.InitProperties();
  k.SetCommType(kolvar::kvTCPClient);
  k.SetRemoteHost("127.0.0.1");
  k.SetRemotePort(scale.Port());
  int16_t open = kolvar::kTrue;
  if (k.ScaleOpen(open) != 1) {
    std::fprintf(stderr, "%s: the control did not open the link\n", name);
    return 1;
  }
  float wt = 0;
  // Warm-up requests, neither timed nor checked.
  for (int i = 0; i < 200; ++i) k.GetStdWt(wt);
  std::vector<double> us;
  for (int i = 0; i < samples; ++i) {
    const auto start = Clock::now();
    if (!k.GetStdWt(wt)) {
      std::fprintf(stderr, "%s: GetStdWt failed at sample %d\n", name, i);
      return 1;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start)
                     .count());
  }
  std::sort(us.begin(), us.end());
  // The caller passes at least 100 samples, so both indexes stay in range: 2000 samples give
  // us[1000] and us[1980].
  std::printf("%-10s GetStdWt median %7.1f us  p99 %7.1f us\n", name,
              us[us.size() / 2], us[us.size() * 99 / 100]);

  // From here the scale reads the command but does not answer, so the next GetStdWt lasts until
  // the control gives up.
  scale.silent = true;
  const double cpu_before = CpuSeconds();
  const auto wall_before = Clock::now();
  const bool answered = k.GetStdWt(wt);
  const double wall =
      std::chrono::duration<double>(Clock::now() - wall_before).count();
  const double cpu = CpuSeconds() - cpu_before;
  // CPU time is set against elapsed time: 3 ms over a 3 s wait is 0.10% of a core.
  std::printf(
      "%-10s silent wait %s after %.2f s: CPU %.1f ms = %.2f%% of a "
      "core\n",
      name, answered ? "answered?" : "timed out", wall, cpu * 1e3,
      100.0 * cpu / wall);
  int16_t close = kolvar::kFalse;
  k.ScaleOpen(close);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number becomes 0 in atoi and is then raised to 100.
  const int samples = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
  // Qt's event handling needs the application object, so it is built before QtHost and destroyed
  // after it.
  QCoreApplication app(argc, argv);
  kolvar::bench::ScaleThread scale;
  kolvar::PosixHost posix;
  kolvar::QtHost qt;
  // A failure on the first host skips the second, and the exit status is then 1.
  return Measure("poll()", posix, scale, samples) ||
         Measure("Qt", qt, scale, samples);
}
