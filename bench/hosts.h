// Host variants to compare the sleeping POSIX host with: one that never
// blocks, as a classic message-pump control does, and one that blocks at
// most 2 ms a pass, as this host did before its waits slept.
#pragma once

#include <algorithm>

#include "kolvar/posix_host.h"

namespace kolvar::bench {

class SpinningHost : public PosixHost {
 public:
  void WaitForEvents(double) override { DoEvents(); }
};

class TwoMillisecondPumpHost : public PosixHost {
 public:
  void WaitForEvents(double seconds) override {
    PosixHost::WaitForEvents(std::min(seconds, 0.002));
  }
};

}  // namespace kolvar::bench
