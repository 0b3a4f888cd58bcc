#pragma once

namespace kolvar {

// Sets a baud rate that has no termios constant (14400, 28800, 56000 ...)
// with the kernel's termios2 interface. Returns 0, or the errno.
int SetCustomBaud(int fd, int baud);

}  // namespace kolvar
