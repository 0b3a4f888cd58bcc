#include "platform/posix/line_settings.h"

#include <array>
#include <utility>

namespace kolvar {

namespace {

constexpr std::array<std::pair<int, speed_t>, 31> kBauds = {{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {2500000, B2500000},
    {3000000, B3000000},
    {3500000, B3500000},
    {4000000, B4000000},
    {0, B0},
}};

}  // namespace

std::optional<speed_t> BaudConstant(int baud) {
  for (const auto& [rate, constant] : kBauds) {
    if (rate == baud && rate != 0) return constant;
  }
  return std::nullopt;
}

void ApplyLineSettings(const LineSettings& s, termios& t) {
  cfmakeraw(&t);
  // Every line error is marked in the data (0xFF 0x00 ...), breaks too, so
  // the reader can report it; a literal 0xFF arrives doubled.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON |
                                      IXOFF | IXANY);
  t.c_iflag |= INPCK | PARMRK;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR |
                                      CSTOPB | CRTSCTS | HUPCL);
  t.c_cflag |= CLOCAL | CREAD;
  switch (s.data_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  switch (s.parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // With 5 data bits the UART sends CSTOPB as 1.5 stop bits.
  if (s.half_stop_bits > 2) t.c_cflag |= CSTOPB;
  // With O_NONBLOCK, VMIN 1 makes an empty line EAGAIN and a hung-up one end
  // of file; VMIN 0 would read both as 0.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  const speed_t speed = BaudConstant(s.baud).value_or(B9600);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
}

}  // namespace kolvar
