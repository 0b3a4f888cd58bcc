#include "gateway/topics.h"

namespace kolvar::gateway {

ScaleTopics ScaleTopics::For(std::string_view prefix, std::string_view name) {
  const std::string base = std::string(prefix) + "/" + std::string(name) + "/";
  return ScaleTopics{base + "reading", base + "state", base + "event",
                     base + "command", base + "reply"};
}

bool ScaleTopics::IsReplyTopic(std::string_view topic) const {
  if (topic == reply) return true;
  if (topic.size() <= reply.size() + 1 ||
      topic.substr(0, reply.size()) != reply || topic[reply.size()] != '/') {
    return false;
  }
  for (const char c : topic) {
    if (c == '+' || c == '#' || c == '\0') return false;
  }
  return true;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      // Never cut short where it is read as a C string, nor raw on a
      // terminal.
      constexpr char kHex[] = "0123456789ABCDEF";
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0x0f];
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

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
