// The serial line settings text ("9600,E,7,1"), parsed; what it means for a
// particular serial driver is each platform's business.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kolvar {

struct LineSettings {
  int baud = 9600;
  char parity = 'N';  // N, E, O, M (mark) or S (space)
  int data_bits = 8;
  // Stop bits times two: 2 for 1, 3 for 1.5, 4 for 2.
  int half_stop_bits = 2;

  bool operator==(const LineSettings&) const = default;
};

struct LineSettingsParse {
  std::optional<LineSettings> settings;
  // Why the text was refused; empty when it was accepted.
  std::string problem;
};

// Accepts "baud,parity,data,stop": a baud rate from 50 to 4000000, parity
// N/E/O/M/S (either case), 5 to 8 data bits, and 1, 1.5 or 2 stop bits;
// 1.5 stop bits go with 5 data bits only and 2 with 6 to 8, as a UART
// produces them.
LineSettingsParse ParseLineSettings(std::string_view text);

}  // namespace kolvar
