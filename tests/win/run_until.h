// Runs the Windows host's loop, sleeping between events, until done() or
// the seconds are over.
#pragma once

#include <chrono>
#include <functional>

#include "kolvar/win_host.h"

namespace kolvar::testing {

inline bool RunUntil(WinHost& host, const std::function<bool()>& done,
                     double seconds = 5.0) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (auto now = std::chrono::steady_clock::now(); !done() && now < end;
       now = std::chrono::steady_clock::now()) {
    host.WaitForEvents(std::chrono::duration<double>(end - now).count());
  }
  return done();
}

}  // namespace kolvar::testing
