/*
 * Turns a "baud,parity,data,stop" text into a line format and works out how long bytes take at it.
 * The parser splits the text at commas, checks the fields from left to right and throws at the
 * first bad one, so a returned SerialTiming is complete and in range. WireTime() then needs only
 * the baud rate and the bits per character.
 */
#include "sim/serial_timing.h"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

namespace kolvar::sim {
namespace {

constexpr long kMaxBaud = 4'000'000;

// The views point into text, which must outlive them. Empty fields are kept: "9600,,7,1" gives
// four, and the empty parity is refused later.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    text.remove_prefix(comma + 1);
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
    s.remove_prefix(1);
  }
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
    s.remove_suffix(1);
  }
  return s;
}

[[noreturn]] void Reject(std::string_view settings, const std::string& why) {
  throw std::invalid_argument("serial settings \"" + std::string(settings) +
                              "\": " + why +
                              " (expected baud,parity,data,stop such as "
                              "9600,E,7,1)");
}

}  // namespace

std::chrono::nanoseconds SerialTiming::WireTime(std::size_t bytes) const {
  // Ten bytes at 9600,E,7,1 are 100 bits, which take 10,416,666 ns after truncation.
  const double seconds = static_cast<double>(bytes) * bits_per_char / baud;
  return std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9));
}

SerialTiming ParseSerialSettings(std::string_view settings) {
  const std::vector<std::string_view> fields = SplitFields(settings);
  if (fields.size() != 4) Reject(settings, "four fields are needed");

  SerialTiming timing;
  const std::string_view baud = Trim(fields[0]);
  const auto [end, ec] =
      std::from_chars(baud.data(), baud.data() + baud.size(), timing.baud);
  // The end check refuses trailing text such as "9600x", and ec covers an empty field or a number
  // too large for long.
  if (ec != std::errc{} || end != baud.data() + baud.size() ||
      timing.baud <= 0 || timing.baud > kMaxBaud) {
    Reject(settings, "the baud rate must be a whole number from 1 to " +
                         std::to_string(kMaxBaud));
  }

  const std::string_view parity = Trim(fields[1]);
  if (parity.size() != 1 ||
      std::string_view("NEOMS").find(static_cast<char>(std::toupper(
          static_cast<unsigned char>(parity[0])))) == std::string_view::npos) {
    Reject(settings, "the parity must be one of N, E, O, M, S");
  }
  // Mark and space parity take a bit on the wire just as even and odd do.
  const int parity_bits =
      std::toupper(static_cast<unsigned char>(parity[0])) == 'N' ? 0 : 1;

  const std::string_view data = Trim(fields[2]);
  if (data.size() != 1 || data[0] < '5' || data[0] > '8') {
    Reject(settings, "the data bits must be 5, 6, 7 or 8");
  }

  const std::string_view stop = Trim(fields[3]);
  double stop_bits = 0;
  if (stop == "1") {
    stop_bits = 1;
  } else if (stop == "1.5") {
    stop_bits = 1.5;
  } else if (stop == "2") {
    stop_bits = 2;
  } else {
    Reject(settings, "the stop bits must be 1, 1.5 or 2");
  }

  // The leading 1 is the start bit: "E,7,1" gives 1 + 7 + 1 + 1 = 10, and "N,8,1.5" gives 10.5.
  timing.bits_per_char = 1 + (data[0] - '0') + parity_bits + stop_bits;
  timing.parity =
      static_cast<char>(std::toupper(static_cast<unsigned char>(parity[0])));
  timing.data_bits = data[0] - '0';
  timing.stop_bits = stop_bits;
  return timing;
}

}  // namespace kolvar::sim
