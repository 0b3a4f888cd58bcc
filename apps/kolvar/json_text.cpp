/*
 * Writes values as JSON text and reads string literals back to bytes. JsonObject holds each member
 * as a key with finished JSON text: Add and Text turn their argument into that text and pass it to
 * Raw, and str joins the members in the order they were added. ParseJsonString goes the other way
 * and checks as it decodes, giving nothing at the first fault.
 */
#include "json_text.h"

#include <charconv>
#include <cmath>

#include "base/byte_quoting.h"
#include "control/property_conversion.h"

namespace kolvar::app {

std::string JsonString(std::string_view bytes) {
  return QuoteBytes(bytes, "\\u00", "0123456789abcdef");
}

namespace {
// Without a precision, to_chars gives the shortest text that reads back as the same double, at
// most 24 characters, and writes no terminator, hence the explicit end.
std::string Shortest(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}
// Kept apart from the double form: 0.1f widened to double would come out as 0.10000000149011612.
std::string Shortest(float value) { return SingleToText(value); }
}  // namespace

std::string JsonValue(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          // Tested ahead of the integers, where std::to_string would write 1 or 0.
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return JsonString(v);
        } else if constexpr (std::is_floating_point_v<T>) {
          // JSON has no infinity or NaN, and a bare inf would make the line
          // unreadable to every JSON reader: null says there is no number.
          if (!std::isfinite(v)) return "null";
          return Shortest(v);
        } else {
          return std::to_string(v);
        }
      },
      value);
}

// raw_json goes out as it stands, so it must already be valid JSON; a key added twice appears
// twice.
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

namespace {

// Gives -1 on any character that is not a hex digit; four digits reach 0xFFFF at most, so a valid
// result is never negative.
int Hex4(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Has no one-byte form, because its caller sends only values above 0xFF. U+20AC becomes E2 82 AC:
// 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C.
void AppendUtf8(std::string& out, unsigned code_point) {
  if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (code_point & 0x3F));
}

}  // namespace

// Read by hand, not by a JSON library: \u0000 to \u00FF must come back as
// the single bytes that JsonString wrote, and raw bytes must stay as they
// are, which a library that keeps its strings in UTF-8 cannot promise.
std::optional<std::string> ParseJsonString(std::string_view literal) {
  // The length test keeps a lone quote from counting as both ends.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    return std::nullopt;
  }
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // The cast matters where char is signed: bytes from 0x80 up would be negative and be refused
    // as control characters.
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == body.size()) return std::nullopt;
    switch (body[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // i stands on the 'u', so the last digit is at i + 4.
        if (i + 4 >= body.size()) return std::nullopt;
        int code_point = Hex4(body.substr(i + 1, 4));
        if (code_point < 0) return std::nullopt;
        i += 4;
        if (code_point >= 0xD800 && code_point < 0xDC00) {
          // A surrogate pair: the low half must follow.
          if (i + 6 >= body.size() || body.substr(i + 1, 2) != "\\u") {
            return std::nullopt;
          }
          const int low = Hex4(body.substr(i + 3, 4));
          // Hex4's -1 falls below 0xDC00 as well, so bad digits are refused here too.
          if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
          // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        } else if (code_point >= 0xDC00 && code_point < 0xE000) {
          return std::nullopt;
        }
        if (code_point <= 0xFF) {
          out += static_cast<char>(code_point);
        } else {
          AppendUtf8(out, static_cast<unsigned>(code_point));
        }
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace kolvar::app
