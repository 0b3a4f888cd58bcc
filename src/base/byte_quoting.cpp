/*
 * Turns bytes into a quoted literal and reads one back; the reader accepts what the one-argument
 * writer produces, with hex digits in either case.
 */
#include "base/byte_quoting.h"

namespace kolvar {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string QuoteBytes(std::string_view bytes, std::string_view prefix,
                       const char (&hex_digits)[17]) {
  std::string out = "\"";
  for (const char c : bytes) {
    // Unsigned, so a byte from 0x80 up cannot give a negative index into hex_digits.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += prefix;
      // Two digits even for small values, so text after the escape is not read into it.
      out += hex_digits[byte >> 4];
      out += hex_digits[byte & 0x0F];
    }
  }
  out += '"';
  return out;
}

std::string QuoteBytes(std::string_view bytes) {
  return QuoteBytes(bytes, "\\x", "0123456789ABCDEF");
}

std::optional<std::string> UnquoteBytes(std::string_view literal) {
  // The size test keeps a lone quote from serving as both ends.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    // Rejects a backslash right before the closing quote: with 3 characters, i = 1 gives 3 >= 3.
    if (i + 2 >= literal.size()) return std::nullopt;
    const char e = literal[++i];
    if (e == '"' || e == '\\') {
      // Both digits must lie before the closing quote.
      out += e;
    } else if (e == 'x' && i + 3 < literal.size() &&
               HexDigit(literal[i + 1]) >= 0 && HexDigit(literal[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(literal[i + 1]) * 16 +
                               HexDigit(literal[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace kolvar
