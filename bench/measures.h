// What the benchmarks read off the system: clocks, CPU time, context
// switches and memory, of this thread, this process or a child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace kolvar::bench {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d);
double Micros(Clock::duration d);

// CPU time of the calling thread.
double ThreadCpuSeconds();

struct Switches {
  long voluntary = 0;    // the thread slept: each is one wake-up
  long involuntary = 0;  // the thread was preempted
};
Switches operator-(const Switches& a, const Switches& b);
Switches ThreadSwitches();

// Of another process's main thread, from /proc.
double ProcessCpuSeconds(pid_t pid);
Switches ProcessSwitches(pid_t pid);

// This process's resident memory now and at its peak since the last reset.
long ResidentKiB();
long PeakResidentKiB();
void ResetPeakResident();

// The one CPU this process is pinned to, or -1.
int PinnedCpu();

// What the calling thread asks of the heap and of the kernel while it
// counts: the allocations (a counting operator new, this program's own) and
// the system calls a request path makes (ppoll, poll, read, write, send,
// recv: this program's wrappers over the C library's). Other threads are
// not counted.
struct Calls {
  long allocations = 0;
  long system_calls = 0;
};
void StartCounting();
Calls StopCounting();

struct Spread {
  double median = 0;
  double p99 = 0;
};
Spread SpreadOf(std::vector<double> values);

}  // namespace kolvar::bench
