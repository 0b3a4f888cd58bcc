#include "measures.h"

#include <dlfcn.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Per thread, so a simulated scale's server thread, for one, can't add to the figures of the
// thread being measured, and no lock is needed.
thread_local bool counting = false;
thread_local kolvar::bench::Calls counted;

void* Allocate(std::size_t size) {
  if (counting) ++counted.allocations;
  // malloc(0) may return null, which would pass for a failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void CountCall() {
  if (counting) ++counted.system_calls;
}

// The C library's own function of that name.
template <typename F>
F* Next(F&, const char* name) {
  // RTLD_NEXT searches the libraries loaded after this program and so passes over the wrapper of
  // the same name; calling that name directly would recurse for ever. The unnamed reference
  // parameter only serves to deduce the function type.
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Counts like the throwing form but reports failure as null, as nothrow callers expect.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++counted.allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++counted.allocations;
  return std::malloc(size == 0 ? 1 : size);
}
// Every replaced new gets its memory from malloc, so each delete must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

extern "C" {

int ppoll(pollfd* fds, nfds_t n, const timespec* timeout,
          const sigset_t* mask) {
  // Looked up once, on the first call, and kept for later ones.
  static auto* next = Next(ppoll, "ppoll");
  CountCall();
  return next(fds, n, timeout, mask);
}

int poll(pollfd* fds, nfds_t n, int timeout) {
  static auto* next = Next(poll, "poll");
  CountCall();
  return next(fds, n, timeout);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static auto* next = Next(read, "read");
  CountCall();
  return next(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  static auto* next = Next(write, "write");
  CountCall();
  return next(fd, buffer, size);
}

ssize_t send(int fd, const void* buffer, size_t size, int flags) {
  static auto* next = Next(send, "send");
  CountCall();
  return next(fd, buffer, size, flags);
}

ssize_t recv(int fd, void* buffer, size_t size, int flags) {
  static auto* next = Next(recv, "recv");
  CountCall();
  return next(fd, buffer, size, flags);
}

}  // extern "C"

namespace kolvar::bench {
namespace {

// The number after "key:" in a /proc status file; -1 when absent.
long StatusField(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The key must start the line and be followed by a colon, so "voluntary_ctxt_switches" doesn't
    // match the "nonvoluntary_ctxt_switches" line. The length test comes first to keep the index
    // within the line.
    if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() ||
        line[key.size()] != ':') {
      continue;
    }
    const char* p = line.data() + key.size() + 1;
    const char* end = line.data() + line.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    long value = -1;
    // from_chars skips no blanks itself, hence the loop above, and stops at the first non-digit:
    // "VmRSS:   5120 kB" gives 5120. Without a number, value stays -1.
    std::from_chars(p, end, value);
    return value;
  }
  return -1;
}

}  // namespace

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

Switches operator-(const Switches& a, const Switches& b) {
  return {a.voluntary - b.voluntary, a.involuntary - b.involuntary};
}

Switches ThreadSwitches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return {u.ru_nvcsw, u.ru_nivcsw};
}

double ProcessCpuSeconds(pid_t pid) {
  // The first field is the time on a CPU, in nanoseconds.
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(in >> ns)) {
    throw std::runtime_error("cannot read the CPU time of process " +
                             std::to_string(pid));
  }
  return static_cast<double>(ns) / 1e9;
}

// An unreadable status file gives -1 in both fields instead of throwing, unlike ProcessCpuSeconds.
Switches ProcessSwitches(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  return {StatusField(path, "voluntary_ctxt_switches"),
          StatusField(path, "nonvoluntary_ctxt_switches")};
}

long ResidentKiB() { return StatusField("/proc/self/status", "VmRSS"); }

long PeakResidentKiB() { return StatusField("/proc/self/status", "VmHWM"); }

void ResetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  // Writing 5 sets the peak (VmHWM) back to the current resident size. The stream is buffered, so
  // the write reaches the kernel when out is destroyed on return.
  out << "5";
}

int PinnedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // More than one allowed CPU counts as not pinned.
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) != 1) {
    return -1;
  }
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return -1;
}

void StartCounting() {
  // Cleared before counting is switched on, so each run starts from zero.
  counted = {};
  counting = true;
}

Calls StopCounting() {
  counting = false;
  return counted;
}

// Takes a copy, so sorting leaves the caller's order alone. No samples give zeros.
Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) {
    // Rounds to the nearest rank: of 40 samples the median is index 20 (19.5 + 0.5), the upper of
    // the middle two, and p99 is index 39 (38.61 + 0.5, cut off), the largest.
    const auto i = static_cast<std::size_t>(q * (values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
  };
  return {at(0.5), at(0.99)};
}

}  // namespace kolvar::bench
