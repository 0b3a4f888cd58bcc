// Commands from the command topic and the replies to them. A command is a
// bare word (zero, tare, units, weigh) or a JSON object:
//   {"command": "weigh", "resolution": "high", "id": 7}
// whose "id", when given, comes back in the reply.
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
  Json id;  // null when the request gave none
};

struct CommandParse {
  std::optional<CommandRequest> request;
  // Why the payload is no command; empty when it is one.
  std::string problem;
  Json id;  // the request's id where it could be read, for the refusal
};

CommandParse ParseCommand(std::string_view payload);

std::string CommandName(CommandKind kind);

// The answers. "ok" says whether the scale gave a good reply; a zero or a
// tare also says whether the scale "took" it and, when not, the "refusal"
// it showed.
Json StatusReply(const CommandRequest& request, const Result<Status>& result);
Json WeighReply(const CommandRequest& request, const Result<Reading>& result,
                uint64_t sequence);
// command may be empty when the request named none that could be read.
Json ErrorReply(const std::string& command, const Json& id,
                const std::string& error);

}  // namespace kolvar::gateway
