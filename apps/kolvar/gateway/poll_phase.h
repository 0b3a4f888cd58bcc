// Where in the poll interval a scale's polling starts. The controls of a
// loop poll with a fixed beat from the moment their link opens, and a
// request waits in place for its reply, so scales whose links opened
// together would ask at the same instants forever and each wait for the
// replies of the others; spread over the interval they rarely meet.
#pragma once

#include <cstdint>
#include <string_view>

#include "kolvar/constants.h"

namespace kolvar::gateway {

// Seconds in [0, the poll interval) from the scale's name, the same for a
// name every time; 0 for a scale polled as fast as it can.
inline double PollPhaseSeconds(std::string_view name, KV_SYNCRATE_ENUM rate) {
  if (rate <= 0) return 0;
  // FNV-1a, then a final mix: FNV alone leaves names that differ only in
  // their last digit close together in the high bits.
  uint32_t hash = 2166136261u;
  for (const char ch : name) {
    hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
  }
  hash ^= hash >> 16;
  hash *= 0x85ebca6bu;
  hash ^= hash >> 13;
  hash *= 0xc2b2ae35u;
  hash ^= hash >> 16;
  const double fraction = static_cast<double>(hash) / 4294967296.0;
  return fraction / static_cast<double>(rate);
}

}  // namespace kolvar::gateway
