// The pure parts of the HTTP face: reading a command's body and checking a
// bearer token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gateway/commands.h"

namespace kolvar::gateway {

// A POST to /api/scales/NAME/COMMAND: the route names the command, the body
// may be empty or a JSON object with "id" and, for weigh, "resolution"
// ({"resolution": "high", "id": 7}). The id comes back byte for byte.
CommandParse ParseCommandBody(CommandKind kind, std::string_view body);

// The route's word: zero, tare, units or weigh.
std::optional<CommandKind> CommandNamed(std::string_view word);

// The token of an "Authorization: Bearer TOKEN" header; nothing for any
// other form.
std::optional<std::string_view> BearerToken(std::string_view authorization);

// Whether given is the expected token, in a time that tells nothing of
// where they differ or of their lengths.
bool TokenMatches(std::string_view expected, std::string_view given);

}  // namespace kolvar::gateway
