/*
 * Queries and tunes a serial driver through Linux ioctls; a refused call becomes an empty result
 * or false, never an exception.
 */
#include "platform/posix/serial_driver.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace kolvar {

std::optional<LineErrorCounts> ReadLineErrorCounts(int fd) {
  serial_icounter_struct c{};
  if (ioctl(fd, TIOCGICOUNT, &c) != 0) return std::nullopt;
  return LineErrorCounts{c.frame, c.parity, c.brk, c.overrun + c.buf_overrun};
}

bool RequestLowLatency(int fd) {
  serial_struct s{};
  if (ioctl(fd, TIOCGSERIAL, &s) != 0) return false;
  if ((s.flags & ASYNC_LOW_LATENCY) != 0) return true;
  // Set on the flags just read, so the driver's other settings go back unchanged.
  s.flags |= ASYNC_LOW_LATENCY;
  return ioctl(fd, TIOCSSERIAL, &s) == 0;
}

}  // namespace kolvar
