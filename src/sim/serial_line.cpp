/*
 * Serves the simulated scale over an existing terminal device. The constructor parses the settings
 * text, Open() configures the device and keeps it in fd_, and Serve() hands fd_ to
 * ServeConnection(), so Open() has to succeed before Serve() runs. When a session ends other than
 * by a stop, Serve() closes the device and calls Open() until it succeeds or the wake-up comes.
 */
#include "sim/serial_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "sim/session.h"

namespace kolvar::sim {

namespace {

// A line that failed (a device unplugged, the other end of a pair gone) is
// looked for again this often.
constexpr std::chrono::milliseconds kReopenPause{500};

struct BaudConstant {
  long baud;
  speed_t constant;
};

// Termios takes B constants, which need not equal the rates they name, so each rate is looked up.
constexpr std::array<BaudConstant, 30> kBauds = {{
    {50, B50},           {75, B75},           {110, B110},
    {134, B134},         {150, B150},         {200, B200},
    {300, B300},         {600, B600},         {1200, B1200},
    {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},
    {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

speed_t SpeedOf(long baud) {
  for (const BaudConstant& b : kBauds) {
    if (b.baud == baud) return b.constant;
  }
  throw std::invalid_argument(
      "the simulator's serial line takes a standard baud rate (1200, 2400, "
      "4800, 9600, 19200, 38400, 57600, 115200, ...), not " +
      std::to_string(baud));
}

tcflag_t DataBits(int bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// Raw, at the named format: the scale's side of the line.
void ApplyFormat(termios& t, const SerialTiming& s, speed_t speed) {
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  // Old size, parity and stop bits are cleared first, or they would mix with the new ones ORed in
  // below. For 9600,E,7,1 the result is CS7 and PARENB, with CSTOPB clear.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR |
                                      CSTOPB | CRTSCTS);
  t.c_cflag |= DataBits(s.data_bits);
  switch (s.parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    // CMSPAR fixes the parity bit: 1 (mark) with PARODD, 0 (space) without it.
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // Termios has one or two stop bits; 1.5 goes as two, as with five data
  // bits on a real UART.
  if (s.stop_bits > 1) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
}

}  // namespace

SerialLine::SerialLine(SimulatedScale& scale, std::string path,
                       const std::string& settings, EventLog log)
    : Transport(scale, std::move(log)),
      path_(std::move(path)),
      settings_text_(settings),
      settings_(ParseSerialSettings(settings)) {
  // Called only for its exception. 14400 passes the parser but is not in kBauds, so it is refused
  // here rather than in Serve(), whose reopen loop catches only std::system_error.
  SpeedOf(settings_.baud);
}

void SerialLine::Open() {
  // O_NONBLOCK keeps the open from waiting for a carrier and gives ServeConnection() the
  // non-blocking descriptor it needs.
  UniqueFd fd(
      ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) throw LastError("cannot open " + path_);
  if (!::isatty(fd.get())) {
    throw std::system_error(std::make_error_code(std::errc::not_a_stream),
                            path_ + " is not a terminal device");
  }
  termios t{};
  if (::tcgetattr(fd.get(), &t) != 0) {
    throw LastError("cannot read the line settings of " + path_);
  }
  ApplyFormat(t, settings_, SpeedOf(settings_.baud));
  if (::tcsetattr(fd.get(), TCSANOW, &t) != 0) {
    throw LastError("cannot set " + settings_text_ + " on " + path_);
  }
  ::tcflush(fd.get(), TCIOFLUSH);
  // Stored last, after the flush has dropped bytes queued under the former settings. A throw above
  // closes the local descriptor and leaves fd_ as it was.
  fd_ = std::move(fd);
}

void SerialLine::Serve(const WakePipe& wake) {
  Log("serving on " + path_ + " (" + settings_text_ + ")");
  for (;;) {
    const SessionResult r = ServeConnection(scale_, fd_.get(), wake, false);
    if (r.end == SessionEnd::kStopped) return;
    // Closing the device drops its modem lines, as a scale that is switched
    // off does; then it is opened again.
    Close();
    if (r.end == SessionEnd::kHungUp) {
      Log("hung up " + path_ + " mid-reply");
    } else {
      Log("the line failed" + (r.detail.empty() ? "" : ": " + r.detail) +
          "; opening " + path_ + " again");
    }
    for (;;) {
      try {
        Open();
        Log("serving on " + path_ + " again");
        break;
      } catch (const std::system_error&) {
        // With no descriptor to watch (-1), this is a pause that the wake-up cuts short.
        if (WaitFor(-1, 0, wake, kReopenPause) == Ready::kWoken) return;
      }
    }
  }
}

}  // namespace kolvar::sim
