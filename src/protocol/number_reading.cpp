#include "protocol/number_reading.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "kolvar/error.h"

namespace kolvar {
namespace {

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Far beyond any double's range, and far from overflowing when the
// leading digit's place is added to it.
constexpr int64_t kExponentLimit = int64_t{1} << 40;

// The exponent's value, saturated at the limit.
int64_t ExponentValue(std::string_view exponent) {
  if (exponent.empty()) return 0;
  const bool negative = exponent.front() == '-';
  if (exponent.front() == '+' || negative) exponent.remove_prefix(1);
  int64_t value = 0;
  const auto result = std::from_chars(exponent.data(),
                                      exponent.data() + exponent.size(), value);
  if (result.ec == std::errc::result_out_of_range || value > kExponentLimit) {
    value = kExponentLimit;
  }
  return negative ? -value : value;
}

// Whether a number that no double holds is too large rather than too small:
// its leading digit stands at ten to the power 0 or more.
bool TooLarge(std::string_view mantissa, int64_t exponent) {
  const std::size_t point = mantissa.find('.');
  const auto whole = static_cast<int64_t>(
      point == std::string_view::npos ? mantissa.size() : point);
  const std::size_t lead = mantissa.find_first_not_of("0.");
  if (lead == std::string_view::npos) return false;
  const auto at = static_cast<int64_t>(lead);
  return exponent + (at < whole ? whole - at - 1 : whole - at) >= 0;
}

}  // namespace

double ReadNumber(std::string_view text) {
  // Gather the mantissa and exponent without the skipped characters, and
  // convert them with from_chars, which no locale changes.
  std::string mantissa;
  bool negative = false;
  std::size_t i = 0;
  auto next = [&]() -> char {
    while (i < text.size() && IsSkipped(text[i])) ++i;
    return i < text.size() ? text[i] : '\0';
  };

  char c = next();
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++i;
  }
  bool digits = false;
  bool point = false;
  for (c = next(); IsDigit(c) || (c == '.' && !point); c = next()) {
    if (c == '.') {
      point = true;
    } else {
      digits = true;
    }
    mantissa += c;
    ++i;
  }
  if (!digits) return 0.0;

  std::string exponent;
  c = next();
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    std::string sign;
    ++i;
    c = next();
    if (c == '+' || c == '-') {
      sign = c;
      ++i;
    }
    std::string exponent_digits;
    for (c = next(); IsDigit(c); c = next()) {
      exponent_digits += c;
      ++i;
    }
    if (!exponent_digits.empty()) exponent = sign + exponent_digits;
  }

  // from_chars takes no '+': the sign is put on at the end.
  const std::string number =
      exponent.empty() ? mantissa : mantissa + "e" + exponent;
  double value = 0;
  const auto result =
      std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (!TooLarge(mantissa, ExponentValue(exponent))) {
      // Below the smallest double: zero, as strtod gives it.
      value = 0.0;
    } else {
      throw Error(error_number::kOverflow,
                  "Overflow: the number \"" + std::string(negative ? "-" : "") +
                      number + "\" is too large to be read");
    }
  }
  return negative ? -value : value;
}

}  // namespace kolvar
