// Any text as a number the way weights are read: finite or an overflow;
// the blanks, tabs and line feeds it skips change nothing wherever they
// stand; and a minus sign in front negates it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kolvar/error.h"
#include "protocol/number_reading.h"

namespace {

std::optional<double> Read(std::string_view text) {
  try {
    const double value = kolvar::ReadNumber(text);
    if (!std::isfinite(value)) __builtin_trap();
    return value;
  } catch (const kolvar::Error& e) {
    if (e.number() != kolvar::error_number::kOverflow) __builtin_trap();
    return std::nullopt;
  }
}

bool Skipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool Same(std::optional<double> a, std::optional<double> b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<double> value = Read(text);

  std::string packed;
  for (const char c : text) {
    if (!Skipped(c)) packed += c;
  }
  if (!Same(value, Read(packed))) __builtin_trap();

  if (!packed.empty() && packed.front() != '+' && packed.front() != '-') {
    const std::optional<double> negated = Read("-" + text);
    if (!Same(negated, value ? std::optional<double>(-*value) : std::nullopt))
      __builtin_trap();
  }
  return 0;
}
