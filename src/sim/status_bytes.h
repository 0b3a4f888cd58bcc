// The status line the simulated scale sends.
#pragma once

#include <string>

namespace kolvar::sim {

struct StatusFlags {
  bool in_motion = false;
  bool at_zero = false;
  bool under_capacity = false;
  bool over_capacity = false;
  bool high_range = false;
  bool net_mode = false;
  bool zero_error = false;

  bool operator==(const StatusFlags&) const = default;
};

// Three status bytes, byte 2 carrying the continuation bit. Every byte has
// bit 6 set as its base (0x40, "@"): printable, and never "?" (0x3F), which a
// 0x30 base would give byte 3 in high range, net mode with a zero error, and
// which the control takes for a refused command.
std::string EncodeStatusBytes(const StatusFlags& flags);

inline constexpr char kStatusBase = 0x40;
inline constexpr char kContinuation = 0x40;

}  // namespace kolvar::sim
