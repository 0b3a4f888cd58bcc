#pragma once

#include <string_view>

namespace kolvar {

// Reads the number at the start of text the way scale weights are read:
// blanks, tabs and line feeds are skipped wherever they stand; then an
// optional sign, digits with at most one decimal point, and an optional
// exponent (E or D, optional sign, digits). Reading stops at the first
// character that cannot continue the number; no number reads as 0. A number
// beyond double range throws kolvar::Error (overflow).
double ReadNumber(std::string_view text);

}  // namespace kolvar
