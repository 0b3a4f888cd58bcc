// The time a serial line takes to carry bytes, from a settings text.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace kolvar::sim {

struct SerialTiming {
  long baud = 9600;
  // Start bit, data bits, parity bit if any, stop bits.
  double bits_per_char = 10;
  // The line format the text names: N E O M S, 5 to 8, 1, 1.5 or 2.
  char parity = 'N';
  int data_bits = 8;
  double stop_bits = 1;

  std::chrono::nanoseconds WireTime(std::size_t bytes) const;
};

// Reads "baud,parity,data bits,stop bits" such as "9600,E,7,1": parity one of
// N E O M S (any case), 5 to 8 data bits, 1, 1.5 or 2 stop bits. Throws
// std::invalid_argument naming the field that is wrong.
SerialTiming ParseSerialSettings(std::string_view settings);

}  // namespace kolvar::sim
