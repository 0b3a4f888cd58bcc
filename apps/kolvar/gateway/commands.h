// Commands from the command topic and the replies to them. A command is a
// bare word (zero, tare, units, weigh) or a JSON object:
//   {"command": "weigh", "resolution": "high", "id": 7}
// whose "id", when given, comes back in the reply as it was written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/messages.h"
#include "kolvar/scale.h"

namespace kolvar::gateway {

enum class CommandKind { kZero, kTare, kUnits, kWeigh };

inline constexpr std::size_t kMaxCommandBytes = 4096;

struct CommandRequest {
  CommandKind kind = CommandKind::kWeigh;
  Resolution resolution = Resolution::kStandard;
  // The id's JSON text byte for byte as the request wrote it; empty when it
  // gave none.
  std::string id;
};

struct CommandParse {
  std::optional<CommandRequest> request;
  // Why the payload is no command; empty when it is one.
  std::string problem;
  std::string id;  // the request's id where it could be read, for the refusal
};

CommandParse ParseCommand(std::string_view payload);

// "standard", "high" or "metrology", and the older "std" and "metro".
std::optional<Resolution> ResolutionNamed(std::string_view word);
inline constexpr const char* kResolutionWords =
    "\"standard\", \"high\" or \"metrology\"";

// The JSON text of the member `name` of a valid JSON object, as written;
// nothing when it has none.
std::optional<std::string_view> RawMember(std::string_view object,
                                          std::string_view name);

std::string CommandName(CommandKind kind);

// The answers, without the id (ReplyText adds it). "ok" says whether the
// scale gave a good reply; a zero or a tare also says whether the scale
// "took" it and, when not, the "refusal" it showed; a weigh carries the
// reading's fields as a published reading does, less its sequence.
Json StatusReply(const CommandRequest& request, const Result<Status>& result);
Json WeighReply(const CommandRequest& request, const Result<Reading>& result);
// command may be empty when the request named none that could be read.
Json ErrorReply(const std::string& command, const std::string& error);

// The reply as one line of JSON, with "id" first as the request wrote it
// (no "id" when id is empty).
std::string ReplyText(const Json& reply, std::string_view id);

}  // namespace kolvar::gateway
