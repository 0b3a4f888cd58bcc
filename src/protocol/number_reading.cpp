#include "protocol/number_reading.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "kolvar/error.h"

namespace kolvar {
namespace {

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double ReadNumber(std::string_view text) {
  // Gather the number's characters, without the skipped ones, into a form
  // that strtod reads exactly.
  std::string number;
  std::size_t i = 0;
  auto next = [&]() -> char {
    while (i < text.size() && IsSkipped(text[i])) ++i;
    return i < text.size() ? text[i] : '\0';
  };

  char c = next();
  if (c == '+' || c == '-') {
    number += c;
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
    number += c;
    ++i;
  }
  if (!digits) return 0.0;

  c = next();
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    std::string exponent = "e";
    ++i;
    c = next();
    if (c == '+' || c == '-') {
      exponent += c;
      ++i;
    }
    bool exponent_digits = false;
    for (c = next(); IsDigit(c); c = next()) {
      exponent += c;
      exponent_digits = true;
      ++i;
    }
    if (exponent_digits) number += exponent;
  }

  errno = 0;
  const double value = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) {
    throw Error(error_number::kOverflow, "Overflow: the number \"" + number +
                                             "\" is too large to be read");
  }
  return value;
}

}  // namespace kolvar
