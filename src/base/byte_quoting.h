#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kolvar {

// A byte string as a double-quoted literal: printable ASCII as it stands,
// \" and \\ escaped, every other byte as the prefix and two hex digits.
std::string QuoteBytes(std::string_view bytes, std::string_view prefix,
                       const char (&hex_digits)[17]);
// With \xHH, as property files and error texts write it.
std::string QuoteBytes(std::string_view bytes);
// The reverse; nothing when the text is not exactly one such literal.
std::optional<std::string> UnquoteBytes(std::string_view literal);

}  // namespace kolvar
