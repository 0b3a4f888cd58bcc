/*
 * Converts between doubles and decimal text with from_chars and to_chars, which ignore the locale.
 */
#include "decimal_text.h"

#include <charconv>
#include <cmath>

namespace kolvar::app {

std::optional<double> ReadDecimal(std::string_view text) {
  // from_chars takes no '+', and would take "inf" and "nan".
  const std::size_t sign =
      !text.empty() && (text.front() == '+' || text.front() == '-') ? 1 : 0;
  // Refuses an empty text, a lone sign and a doubled one: in "+-5" the character after the sign is
  // no digit.
  if (sign == text.size() ||
      !(text[sign] == '.' || (text[sign] >= '0' && text[sign] <= '9'))) {
    return std::nullopt;
  }
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing "2,5" stops at the comma, so the end check refuses it.
  if (ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string DecimalText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value,
                                    std::chars_format::general, 6);
  // to_chars writes no terminating zero, so the length comes from result.ptr.
  return std::string(text, result.ptr);
}

}  // namespace kolvar::app
