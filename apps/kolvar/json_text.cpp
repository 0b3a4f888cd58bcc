#include "json_text.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "control/property_conversion.h"

namespace kolvar::app {

std::string JsonString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out + '"';
}

namespace {
std::string Shortest(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}
std::string Shortest(float value) { return SingleToText(value); }
}  // namespace

std::string JsonValue(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return JsonString(v);
        } else if constexpr (std::is_floating_point_v<T>) {
          return Shortest(v);
        } else {
          return std::to_string(v);
        }
      },
      value);
}

JsonObject& JsonObject::Raw(std::string_view key, std::string raw_json) {
  members_.emplace_back(std::string(key), std::move(raw_json));
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const Value& value) {
  return Raw(key, JsonValue(value));
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view text) {
  return Raw(key, JsonString(text));
}

std::string JsonObject::str() const {
  std::string out = "{";
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (i > 0) out += ", ";
    out += JsonString(members_[i].first) + ": " + members_[i].second;
  }
  return out + "}";
}

std::optional<std::string> ParseJsonString(std::string_view literal) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(literal);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!parsed.is_string()) return std::nullopt;
  const std::string utf8 = parsed.get<std::string>();
  // Code points up to U+00FF stand for the bytes that JsonString escapes.
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      bytes += static_cast<char>(
          ((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      ++i;
    } else if (c >= 0x80) {
      return utf8;  // beyond U+00FF: keep the text as UTF-8
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}

}  // namespace kolvar::app
