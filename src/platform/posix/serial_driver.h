// What some serial drivers offer beyond termios. Kept apart: the kernel's
// serial header does not mix with <termios.h>.
#pragma once

#include <optional>

namespace kolvar {

// The driver's running totals of line errors (TIOCGICOUNT).
struct LineErrorCounts {
  int frame = 0;
  int parity = 0;
  int brk = 0;
  int overrun = 0;  // the UART's and the driver's buffer overruns together

  bool operator==(const LineErrorCounts&) const = default;
};

// Nothing when the driver keeps no counters (a pseudo-terminal).
std::optional<LineErrorCounts> ReadLineErrorCounts(int fd);

// Asks the driver to hand over received bytes at once (USB adapters
// otherwise hold a short reply back for up to 16 ms). False when the driver
// does not offer it or refuses.
bool RequestLowLatency(int fd);

}  // namespace kolvar
