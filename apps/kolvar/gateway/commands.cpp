/*
 * Turns a payload from the command topic into a request and shapes the JSON that answers it.
 * ParseCommand accepts a bare word or a JSON object, and fills either the request or the reason
 * there is none. A parsed request then goes into StatusReply or WeighReply, which start from Base
 * so that the command's name and id come back, while ErrorReply needs no request at all. Nothing
 * is kept between calls.
 */
#include "gateway/commands.h"

namespace kolvar::gateway {
namespace {

// The match is exact and case-sensitive, so "Zero" is no command.
std::optional<CommandKind> KindOf(std::string_view word) {
  if (word == "zero") return CommandKind::kZero;
  if (word == "tare") return CommandKind::kTare;
  if (word == "units") return CommandKind::kUnits;
  if (word == "weigh") return CommandKind::kWeigh;
  return std::nullopt;
}

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

constexpr const char* kCommandWords =
    "zero, tare, units or weigh, or a JSON object such as {\"command\": "
    "\"weigh\", \"resolution\": \"high\", \"id\": 1}";

// An id of null counts as no id, so a request with "id": null gets a reply without that key.
Json Base(const CommandRequest& request) {
  Json reply = {{"command", CommandName(request.kind)}};
  if (!request.id.is_null()) reply["id"] = request.id;
  return reply;
}

}  // namespace

std::string CommandName(CommandKind kind) {
  switch (kind) {
    case CommandKind::kZero: return "zero";
    case CommandKind::kTare: return "tare";
    case CommandKind::kUnits: return "units";
    case CommandKind::kWeigh: return "weigh";
  }
  return "?";
}

CommandParse ParseCommand(std::string_view payload) {
  CommandParse parse;
  // The limit is checked on the raw payload, before trimming, so surrounding blanks count towards
  // it.
  if (payload.size() > kMaxCommandBytes) {
    parse.problem = "the command is longer than " +
                    std::to_string(kMaxCommandBytes) + " bytes";
    return parse;
  }
  const std::string_view text = Trimmed(payload);
  // Empty text takes the bare-word branch too: KindOf finds no match for it, and the sender gets
  // the list of commands. The test on empty() must stay first, since front() needs a character.
  if (text.empty() || text.front() != '{') {
    if (const auto kind = KindOf(text)) {
      parse.request = CommandRequest{*kind, Resolution::kStandard, nullptr};
    } else {
      parse.problem = "no such command; send " + std::string(kCommandWords);
    }
    return parse;
  }
  // With exceptions off, bad JSON comes back as a discarded value, which the next test turns into
  // a problem.
  const Json object = Json::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    parse.problem =
        "the command is not valid JSON; send " + std::string(kCommandWords);
    return parse;
  }
  // The id is taken before the checks on the object's keys, so a refusal for an unknown key can
  // still carry it.
  if (object.contains("id")) parse.id = object["id"];
  for (const auto& [key, value] : object.items()) {
    if (key != "command" && key != "resolution" && key != "id") {
      parse.problem = "unknown key \"" + key +
                      "\"; a command has \"command\", \"resolution\" (for "
                      "weigh) and \"id\"";
      return parse;
    }
  }
  const auto command = object.find("command");
  // is_string has to be tested before get, which throws on a value of another type.
  if (command == object.end() || !command->is_string() ||
      !KindOf(command->get<std::string>())) {
    parse.problem = "\"command\" must be zero, tare, units or weigh";
    return parse;
  }
  CommandRequest request{*KindOf(command->get<std::string>()),
                         Resolution::kStandard, parse.id};
  if (const auto resolution = object.find("resolution");
      resolution != object.end()) {
    const std::string word =
        resolution->is_string() ? resolution->get<std::string>() : "";
    // Even the default resolution is refused here: {"command": "tare", "resolution": "std"} is a
    // problem, not a tare.
    if (request.kind != CommandKind::kWeigh) {
      parse.problem = "\"resolution\" goes with weigh only";
      return parse;
    }
    if (word == "std") {
      request.resolution = Resolution::kStandard;
    } else if (word == "high") {
      request.resolution = Resolution::kHigh;
    } else if (word == "metro") {
      request.resolution = Resolution::kMetrology;
    } else {
      parse.problem = "\"resolution\" must be std, high or metro";
      return parse;
    }
  }
  parse.request = std::move(request);
  return parse;
}

// The status is read only after ok() has been tested. A units request gets the flags alone,
// without "taken".
Json StatusReply(const CommandRequest& request, const Result<Status>& result) {
  Json reply = Base(request);
  reply["ok"] = result.ok();
  if (!result.ok()) {
    reply["error"] = result.failure().reason;
    return reply;
  }
  if (request.kind == CommandKind::kZero ||
      request.kind == CommandKind::kTare) {
    const std::vector<std::string> refusal = request.kind == CommandKind::kZero
                                                 ? ZeroRefusal(*result)
                                                 : TareRefusal(*result);
    reply["taken"] = refusal.empty();
    if (!refusal.empty()) reply["refusal"] = refusal;
  }
  reply["flags"] = FlagsJson(*result);
  return reply;
}

Json WeighReply(const CommandRequest& request, const Result<Reading>& result,
                uint64_t sequence) {
  Json reply = Base(request);
  reply["ok"] = result.ok();
  if (!result.ok()) {
    reply["error"] = result.failure().reason;
    return reply;
  }
  reply["reading"] = ReadingJson(*result, sequence);
  return reply;
}

// Takes the name and id separately, so it can answer a payload that never became a CommandRequest.
Json ErrorReply(const std::string& command, const Json& id,
                const std::string& error) {
  Json reply;
  if (!command.empty()) reply["command"] = command;
  if (!id.is_null()) reply["id"] = id;
  reply["ok"] = false;
  reply["error"] = error;
  return reply;
}

}  // namespace kolvar::gateway
