/*
 * Builds the MQTT topic names of scales and gateway sessions by plain joining, and judges or
 * escapes text that comes from outside. The joining functions check nothing themselves; a prefix
 * is judged by TopicPrefixProblem.
 */
#include "gateway/topics.h"

namespace kolvar::gateway {

ScaleTopics ScaleTopics::For(std::string_view prefix, std::string_view name) {
  const std::string base = std::string(prefix) + "/" + std::string(name) + "/";
  return ScaleTopics{base + "reading", base + "state", base + "event",
                     base + "command", base + "reply", base + "gateway"};
}

std::string GatewayStatusName(std::string_view client_id,
                              std::string_view connection) {
  return std::string(client_id) + "/" + std::string(connection);
}

std::string GatewayStatusTopic(std::string_view prefix,
                               std::string_view status_name) {
  // Prefix "site" and status name "gw1/a" give "site/.gateways/gw1/a".
  return std::string(prefix) + "/.gateways/" + std::string(status_name);
}

bool ScaleTopics::IsReplyTopic(std::string_view topic) const {
  if (topic == reply) return true;
  // For the reply topic "p/s/reply", "p/s/reply/" is refused as an empty level and "p/s/replies/a"
  // by the comparison; "p/s/reply/a" passes. The length test also keeps the index in range.
  if (topic.size() <= reply.size() + 1 ||
      topic.substr(0, reply.size()) != reply || topic[reply.size()] != '/') {
    return false;
  }
  // MQTT allows no wildcard or null character in a topic that is published to.
  for (const char c : topic) {
    if (c == '+' || c == '#' || c == '\0') return false;
  }
  return true;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Without the cast, UTF-8 bytes from 0x80 up could be negative and count as control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Quoted(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  // Escaping comes first, so the backslash that Printable adds is not doubled: a newline becomes
  // \x0A.
  return '"' + Printable(escaped) + '"';
}

// Returns an empty string for a usable prefix. The empty case goes first because front() and
// back() need a character.
std::string TopicPrefixProblem(std::string_view prefix) {
  if (prefix.empty()) return "the prefix is empty";
  if (prefix.size() > 128) return "the prefix is longer than 128 characters";
  if (prefix.front() == '/' || prefix.back() == '/' ||
      prefix.find("//") != std::string_view::npos) {
    return Quoted(prefix) +
           " has an empty level: no '/' at either end or twice in a row";
  }
  for (const char c : prefix) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                    c == '.' || c == '/';
    if (!ok) {
      return Quoted(prefix) +
             " may hold only letters, digits, '-', '_', '.' and '/'";
    }
  }
  return "";
}

}  // namespace kolvar::gateway
