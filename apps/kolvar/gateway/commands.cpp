/*
 * Turns a command payload into a request, and a scale's answer into reply text. ParseCommand takes
 * a bare word or a JSON object and fills in either a request or a problem, never both. An object
 * is parsed for its meaning and then scanned again by RawMember for the id's exact text, because a
 * parsed value no longer tells how it was written. The reply builders make a Json without the id,
 * and ReplyText splices the id's text in at the front. Nothing here keeps state between calls.
 */
#include "gateway/commands.h"

#include <set>
#include <vector>

#include "gateway/topics.h"

namespace kolvar::gateway {
namespace {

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

Json Base(const CommandRequest& request) {
  return Json{{"command", CommandName(request.kind)}};
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && Blank(text[at])) ++at;
  return at;
}

// From the opening quote to just past the closing one.
std::size_t SkipString(std::string_view text, std::size_t at) {
  // The first step passes the opening quote, and a backslash takes the next character with it, so
  // an escaped quote does not end the string. For "a\"b", six characters starting at 0, the result
  // is 6.
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] == '\\') ++at;
  }
  return at + 1;
}

// Past one valid JSON value.
std::size_t SkipValue(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return SkipString(text, at);
  if (text[at] == '{' || text[at] == '[') {
    // Braces and brackets share one count, which is enough because the text is known to be valid.
    // For {"a":[1,2]} the depth goes 1, 2, 1, 0 and the scan stops just past the last brace.
    int depth = 0;
    while (at < text.size()) {
      const char c = text[at];
      // A string is passed whole, so a brace or bracket inside it does not change the depth.
      if (c == '"') {
        at = SkipString(text, at);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++at;
      if (depth == 0) break;
    }
    return at;
  }
  // A number, true, false or null has no closing mark of its own; it ends at the first blank,
  // comma or closing bracket.
  while (at < text.size() && !Blank(text[at]) && text[at] != ',' &&
         text[at] != '}' && text[at] != ']') {
    ++at;
  }
  return at;
}

// Parses JSON, noting whether an object anywhere in it names a key twice.
Json ParseNotingDuplicates(std::string_view text, bool& duplicate) {
  // One set of keys for each object now open, the innermost last, so a key counts as repeated only
  // within its own object: {"id":{"id":1}} passes, {"id":1,"id":2} does not.
  std::vector<std::set<std::string>> keys;
  // The callback only watches: by returning true it keeps every value. The final false makes bad
  // JSON come back as a discarded value instead of an exception, and ParseCommand tests for that.
  return Json::parse(
      text,
      [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) keys.emplace_back();
        if (event == Json::parse_event_t::object_end && !keys.empty()) {
          keys.pop_back();
        }
        if (event == Json::parse_event_t::key && !keys.empty() &&
            !keys.back().insert(parsed.get<std::string>()).second) {
          duplicate = true;
        }
        return true;
      },
      false);
}

}  // namespace

std::optional<Resolution> ResolutionNamed(std::string_view word) {
  if (word == "standard" || word == "std") return Resolution::kStandard;
  if (word == "high") return Resolution::kHigh;
  if (word == "metrology" || word == "metro") return Resolution::kMetrology;
  return std::nullopt;
}

// Looks at the object's own members only, since SkipValue passes nested values whole. The result
// is a view into `object`, so it must not outlive that text.
std::optional<std::string_view> RawMember(std::string_view object,
                                          std::string_view name) {
  std::size_t at = SkipBlanks(object, 0);
  if (at >= object.size() || object[at] != '{') return std::nullopt;
  at = SkipBlanks(object, at + 1);
  while (at < object.size() && object[at] == '"') {
    const std::size_t key_end = SkipString(object, at);
    const Json key =
        Json::parse(object.substr(at, key_end - at), nullptr, false);
    at = SkipBlanks(object, key_end);
    if (at >= object.size() || object[at] != ':') return std::nullopt;
    const std::size_t value = SkipBlanks(object, at + 1);
    const std::size_t value_end = SkipValue(object, value);
    if (key.is_string() && key.get_ref<const std::string&>() == name) {
      return object.substr(value, value_end - value);
    }
    at = SkipBlanks(object, value_end);
    if (at < object.size() && object[at] == ',')
      at = SkipBlanks(object, at + 1);
  }
  return std::nullopt;
}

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
  // Checked before trimming, so blanks around the command count towards the limit, and the JSON
  // parser gets no longer payload.
  if (payload.size() > kMaxCommandBytes) {
    parse.problem = "the command is longer than " +
                    std::to_string(kMaxCommandBytes) + " bytes";
    return parse;
  }
  const std::string_view text = Trimmed(payload);
  // The empty test must come first, as front() needs at least one character. An empty payload then
  // matches no word in KindOf and is answered with the list of commands.
  if (text.empty() || text.front() != '{') {
    if (const auto kind = KindOf(text)) {
      parse.request = CommandRequest{*kind, Resolution::kStandard, ""};
    } else {
      parse.problem = "no such command; send " + std::string(kCommandWords);
    }
    return parse;
  }
  bool duplicate = false;
  const Json object = ParseNotingDuplicates(text, duplicate);
  if (object.is_discarded() || !object.is_object()) {
    parse.problem =
        "the command is not valid JSON; send " + std::string(kCommandWords);
    return parse;
  }
  if (duplicate) {
    // Which of two ids is meant cannot be told either.
    parse.problem =
        "the command names a key twice; send each of \"command\", "
        "\"resolution\" and \"id\" once";
    return parse;
  }
  // The text is now known to be a valid object without repeated keys, which RawMember relies on.
  // The id is taken before the remaining checks so that their refusals can carry it.
  if (const auto id = RawMember(text, "id")) parse.id = std::string(*id);
  for (const auto& [key, value] : object.items()) {
    if (key != "command" && key != "resolution" && key != "id") {
      parse.problem = "unknown key " + Quoted(key) +
                      "; a command has \"command\", \"resolution\" (for "
                      "weigh) and \"id\"";
      return parse;
    }
  }
  const auto command = object.find("command");
  if (command == object.end() || !command->is_string() ||
      !KindOf(command->get<std::string>())) {
    parse.problem = "\"command\" must be zero, tare, units or weigh";
    return parse;
  }
  CommandRequest request{*KindOf(command->get<std::string>()),
                         Resolution::kStandard, parse.id};
  if (const auto resolution = object.find("resolution");
      resolution != object.end()) {
    if (request.kind != CommandKind::kWeigh) {
      parse.problem = "\"resolution\" goes with weigh only";
      return parse;
    }
    const std::optional<Resolution> named =
        resolution->is_string()
            ? ResolutionNamed(resolution->get<std::string>())
            : std::nullopt;
    if (!named) {
      parse.problem = "\"resolution\" must be " + std::string(kResolutionWords);
      return parse;
    }
    request.resolution = *named;
  }
  parse.request = std::move(request);
  return parse;
}

Json StatusReply(const CommandRequest& request, const Result<Status>& result) {
  Json reply = Base(request);
  reply["ok"] = result.ok();
  if (!result.ok()) {
    reply["error"] = result.failure().reason;
    return reply;
  }
  if (request.kind == CommandKind::kZero ||
      request.kind == CommandKind::kTare) {
    // An empty list of refusals is what counts as taken, so "refusal" appears only beside "taken":
    // false.
    const std::vector<std::string> refusal = request.kind == CommandKind::kZero
                                                 ? ZeroRefusal(*result)
                                                 : TareRefusal(*result);
    reply["taken"] = refusal.empty();
    if (!refusal.empty()) reply["refusal"] = refusal;
  }
  AddStatusJson(reply, *result);
  return reply;
}

Json WeighReply(const CommandRequest& request, const Result<Reading>& result) {
  Json reply = Base(request);
  reply["ok"] = result.ok();
  if (!result.ok()) {
    reply["error"] = result.failure().reason;
    return reply;
  }
  AddReadingFields(reply, *result);
  return reply;
}

Json ErrorReply(const std::string& command, const std::string& error) {
  Json reply = Json::object();
  if (!command.empty()) reply["command"] = command;
  reply["ok"] = false;
  reply["error"] = error;
  return reply;
}

// With id 7, {"ok":true} becomes {"id":7,"ok":true}: the copy starts at index 1, after the opening
// brace. An empty reply takes no comma and becomes {"id":7}. The id goes in unquoted, so it must
// be JSON text already.
std::string ReplyText(const Json& reply, std::string_view id) {
  const std::string line = Dump(reply);
  if (id.empty()) return line;
  std::string text = "{\"id\":";
  text += id;
  if (line != "{}") text += ',';
  text.append(line, 1, std::string::npos);
  return text;
}

}  // namespace kolvar::gateway
