/*
 * Turns the settings text into numbers and a parity letter, or into a sentence that says what is
 * wrong with it. The text is cut at its commas, the four fields are judged from left to right, and
 * the first one refused decides the message. Stop bits are checked against data bits last, once
 * both are known.
 */
#include "base/line_settings_text.h"

#include <charconv>
#include <utility>
#include <vector>

namespace kolvar {

namespace {

// The refusal message for the baud rate spells out both limits, so a change here needs one there.
constexpr int kMinBaud = 50;
constexpr int kMaxBaud = 4000000;

// The views point into text and last only as long as it does. Empty text gives one empty field,
// not none.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // After the last comma npos - start exceeds what is left, and substr cuts it to the rest.
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

std::optional<int> ReadDigits(std::string_view field) {
  // Nine digits give at most 999999999, which fits an int, so the length rules out overflow. A
  // minus sign gets through from_chars; the callers' lower limits refuse it.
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

LineSettingsParse ParseLineSettings(std::string_view text) {
  const std::vector<std::string_view> f = SplitFields(text);
  if (f.size() != 4) {
    return Refuse("it has " + std::to_string(f.size()) +
                  " comma-separated fields, not 4");
  }
  LineSettings s;
  const std::optional<int> baud = ReadDigits(f[0]);
  // Rates without a constant of their own are set by number where the
  // driver allows it.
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
  // Lower-case letters follow upper-case ones in ASCII: 'e' - 'a' + 'A' is 'E'.
  s.parity = f[1][0] >= 'a' ? static_cast<char>(f[1][0] - 'a' + 'A') : f[1][0];

  const std::optional<int> data = ReadDigits(f[2]);
  // The length test refuses "08", which would read as 8.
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

}  // namespace kolvar
