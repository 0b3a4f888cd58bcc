#include "platform/posix/line_settings.h"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

namespace kolvar {

namespace {

constexpr int kMinBaud = 50;
constexpr int kMaxBaud = 4000000;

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

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

std::optional<int> ReadDigits(std::string_view field) {
  if (field.empty() || field.size() > 9) return std::nullopt;
  int value = 0;
  const auto [end, ec] =
      std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) {
    return std::nullopt;
  }
  return value;
}

LineSettingsParse Refuse(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

}  // namespace

std::optional<speed_t> BaudConstant(int baud) {
  for (const auto& [rate, constant] : kBauds) {
    if (rate == baud && rate != 0) return constant;
  }
  return std::nullopt;
}

LineSettingsParse ParseLineSettings(std::string_view text) {
  const std::vector<std::string_view> f = SplitFields(text);
  if (f.size() != 4) {
    return Refuse("it has " + std::to_string(f.size()) +
                  " comma-separated fields, not 4");
  }
  LineSettings s;
  const std::optional<int> baud = ReadDigits(f[0]);
  // Rates without a termios constant are set through termios2.
  if (!baud || *baud < kMinBaud || *baud > kMaxBaud) {
    return Refuse("baud rate \"" + std::string(f[0]) +
                  "\" is not a rate from 50 to 4000000 (such as 1200, 2400, "
                  "4800, 9600, 19200, 38400, 57600, 115200)");
  }
  s.baud = *baud;

  const std::string_view parities = "NEOMSneoms";
  if (f[1].size() != 1 || parities.find(f[1][0]) == std::string_view::npos) {
    return Refuse("parity \"" + std::string(f[1]) +
                  "\" is not one of N, E, O, M, S");
  }
  s.parity = f[1][0] >= 'a' ? static_cast<char>(f[1][0] - 'a' + 'A') : f[1][0];

  const std::optional<int> data = ReadDigits(f[2]);
  if (!data || *data < 5 || *data > 8 || f[2].size() != 1) {
    return Refuse("data bits \"" + std::string(f[2]) +
                  "\" are not 5, 6, 7 or 8");
  }
  s.data_bits = *data;

  if (f[3] == "1") {
    s.half_stop_bits = 2;
  } else if (f[3] == "1.5") {
    s.half_stop_bits = 3;
  } else if (f[3] == "2") {
    s.half_stop_bits = 4;
  } else {
    return Refuse("stop bits \"" + std::string(f[3]) +
                  "\" are not 1, 1.5 or 2");
  }
  if (s.half_stop_bits == 3 && s.data_bits != 5) {
    return Refuse("1.5 stop bits need 5 data bits");
  }
  if (s.half_stop_bits == 4 && s.data_bits == 5) {
    return Refuse("5 data bits take 1 or 1.5 stop bits, not 2");
  }
  return {s, ""};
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
