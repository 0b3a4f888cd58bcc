#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kolvar {

// A byte string as a double-quoted literal: printable ASCII as it stands,
// \" and \\ escaped, every other byte as \xHH.
std::string QuoteBytes(std::string_view bytes);
// The reverse; nothing when the text is not exactly one such literal.
std::optional<std::string> UnquoteBytes(std::string_view literal);

}  // namespace kolvar
