// Runs a host's loop, sleeping between events, until done() or the seconds
// are over; done() then.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "kolvar/error.h"

namespace kolvar::contract {

template <typename Host>
bool RunUntil(Host& host, const std::function<bool()>& done,
              double seconds = 5.0) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (auto now = std::chrono::steady_clock::now(); !done() && now < end;
       now = std::chrono::steady_clock::now()) {
    host.WaitForEvents(std::chrono::duration<double>(end - now).count());
  }
  return done();
}

// The number of the ComponentError that f throws; 0 when it throws none.
template <typename F>
int32_t ErrorNumber(F&& f) {
  try {
    f();
  } catch (const ComponentError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace kolvar::contract
