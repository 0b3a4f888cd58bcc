// Text typed on a page converted to the whole number a property takes. The
// same digits mean the same number in every locale: spaces around it, an
// optional sign, decimal digits, nothing else.
#pragma once

#include <cstdint>
#include <string_view>

namespace kolvar::pages {

// Throws kolvar::Error 13 (type mismatch) for a text that is not a whole
// number, 6 (overflow) for one outside the type; the text names the field.
int16_t ToInt16(std::string_view text, std::string_view field);
int32_t ToInt32(std::string_view text, std::string_view field);

}  // namespace kolvar::pages
