/*
 * Converts typed text to a bounded integer through one template behind both public functions:
 * blanks are trimmed, the digits are parsed as 64 bits, and the result is then checked against the
 * target type.
 */
#include "pages/whole_number.h"

#include <charconv>
#include <limits>
#include <string>

#include "base/byte_quoting.h"
#include "kolvar/error.h"

namespace kolvar::pages {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

template <typename T>
T ToWhole(std::string_view text, std::string_view field) {
  constexpr auto kMin = std::numeric_limits<T>::min();
  constexpr auto kMax = std::numeric_limits<T>::max();
  const std::string range =
      std::to_string(kMin) + " to " + std::to_string(kMax);
  std::string_view digits = Trim(text);
  // from_chars takes a minus but no plus.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') {
    // "+5" becomes "5", while "+-5" and a lone "+" keep their plus, so from_chars rejects them.
    digits.remove_prefix(1);
  }
  int64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits too many for 64 bits pass this test, since end still moves past them, and count as
  // overflow below; "12x" stops at the x and fails here.
  if (digits.empty() || end != digits.data() + digits.size() ||
      (error != std::errc() && error != std::errc::result_out_of_range)) {
    throw Error(error_number::kTypeMismatch,
                std::string(field) + ": " + QuoteBytes(text) +
                    " is not a whole number; type digits only (" + range + ")");
  }
  // An out-of-range parse leaves value at 0, so the bounds alone would miss it. For int16_t,
  // "40000" parses but exceeds 32767.
  if (error == std::errc::result_out_of_range || value < kMin || value > kMax) {
    throw Error(error_number::kOverflow,
                std::string(field) + ": " + QuoteBytes(text) +
                    " is out of range; type a number from " + range);
  }
  return static_cast<T>(value);
}

}  // namespace

int16_t ToInt16(std::string_view text, std::string_view field) {
  return ToWhole<int16_t>(text, field);
}

int32_t ToInt32(std::string_view text, std::string_view field) {
  return ToWhole<int32_t>(text, field);
}

}  // namespace kolvar::pages
