/*
 * Turns a request's texts into values and keeps no state of its own. CommandNamed maps the route's
 * word to a kind; ParseCommandBody joins that kind with the POST body into one command text and
 * leaves the checking of its other fields to ParseCommand. BearerToken cuts the token out of a
 * header, and TokenMatches compares it with the configured one.
 */
#include "gateway/http_api.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "gateway/messages.h"

namespace kolvar::gateway {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// The match is exact, so "Zero" finds nothing. A new kind has no route until it is in this list.
std::optional<CommandKind> CommandNamed(std::string_view word) {
  for (const CommandKind kind : {CommandKind::kZero, CommandKind::kTare,
                                 CommandKind::kUnits, CommandKind::kWeigh}) {
    if (word == CommandName(kind)) return kind;
  }
  return std::nullopt;
}

CommandParse ParseCommandBody(CommandKind kind, std::string_view body) {
  const std::string name = CommandName(kind);
  std::size_t start = 0;
  while (start < body.size() && Blank(body[start])) ++start;
  // An empty or blank body stands for the bare command word, without an id.
  if (start == body.size()) return ParseCommand(name);
  CommandParse parse;
  if (body.size() > kMaxCommandBytes) {
    parse.problem = "the body is longer than " +
                    std::to_string(kMaxCommandBytes) + " bytes";
    return parse;
  }
  // The last argument turns exceptions off: malformed JSON comes back as a discarded value, tested
  // next.
  const Json object = Json::parse(body, nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    parse.problem =
        "the body is not a JSON object; send none, or one such as "
        "{\"resolution\": \"high\", \"id\": 7}";
    return parse;
  }
  if (const auto it = object.find("command"); it != object.end()) {
    if (!it->is_string() || it->get<std::string>() != name) {
      parse.problem = "the path says " + name + " and the body says " +
                      it->dump() + "; leave \"command\" out of the body";
      return parse;
    }
    return ParseCommand(body);
  }
  // The body with the route's command added in front; ParseCommand checks
  // the rest and keeps the id as it was written.
  std::string command = "{\"command\":\"" + name + "\"";
  // For kTare, {"id": 7} becomes {"command":"tare","id": 7}, and { } becomes {"command":"tare"},
  // with no comma before the brace. The parse above ensures that there is a brace to find.
  std::size_t inner = body.find('{') + 1;
  while (inner < body.size() && Blank(body[inner])) ++inner;
  if (body[inner] != '}') command += ",";
  command.append(body.substr(inner));
  return ParseCommand(command);
}

std::optional<std::string_view> BearerToken(std::string_view authorization) {
  constexpr std::string_view kScheme = "Bearer ";
  if (authorization.size() <= kScheme.size()) return std::nullopt;
  // The scheme's name is case-insensitive.
  for (std::size_t i = 0; i + 1 < kScheme.size(); ++i) {
    const char c = authorization[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    const char want = kScheme[i] >= 'A' && kScheme[i] <= 'Z'
                          ? static_cast<char>(kScheme[i] + 32)
                          : kScheme[i];
    if (lower != want) return std::nullopt;
  }
  if (authorization[kScheme.size() - 1] != ' ') return std::nullopt;
  // The result is a view into the header's text, which must outlive it. "bearer   abc " gives
  // "abc"; blanks alone give nothing.
  std::string_view token = authorization.substr(kScheme.size());
  while (!token.empty() && Blank(token.front())) token.remove_prefix(1);
  while (!token.empty() && Blank(token.back())) token.remove_suffix(1);
  if (token.empty()) return std::nullopt;
  return token;
}

bool TokenMatches(std::string_view expected, std::string_view given) {
  // Digests of equal length, compared in constant time: neither the place
  // of the first difference nor the lengths show in the time taken.
  unsigned char a[SHA256_DIGEST_LENGTH];
  unsigned char b[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(expected.data()),
         expected.size(), a);
  SHA256(reinterpret_cast<const unsigned char*>(given.data()), given.size(), b);
  // Two empty texts have equal digests, so without the first test an unset token would match an
  // empty one.
  return !expected.empty() && CRYPTO_memcmp(a, b, sizeof a) == 0;
}

}  // namespace kolvar::gateway
