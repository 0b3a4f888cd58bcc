/*
 * Packs the status flags into the three bytes of the scale's status line.
 */
#include "sim/status_bytes.h"

namespace kolvar::sim {
namespace {

char Bit(bool set, int mask) { return static_cast<char>(set ? mask : 0); }

}  // namespace

std::string EncodeStatusBytes(const StatusFlags& f) {
  const char byte1 = static_cast<char>(kStatusBase | Bit(f.in_motion, 0x01) |
                                       Bit(f.at_zero, 0x02));
  const char byte2 = static_cast<char>(kStatusBase | kContinuation |
                                       Bit(f.under_capacity, 0x01) |
                                       Bit(f.over_capacity, 0x02));
  // High range sets both low bits. With net mode and a zero error as well, the byte is 0x40 | 0x03
  // | 0x04 | 0x08 = 0x4F.
  const char byte3 =
      static_cast<char>(kStatusBase | Bit(f.high_range, 0x03) |
                        Bit(f.net_mode, 0x04) | Bit(f.zero_error, 0x08));
  return {byte1, byte2, byte3};
}

}  // namespace kolvar::sim
