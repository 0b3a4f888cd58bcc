/*
 * Turns fields into CSV lines, quoting only where needed, and raw bytes into printable text that
 * can then serve as a field.
 */
#include "csv_text.h"

namespace kolvar::app {

std::string CsvField(std::string_view text) {
  // Blanks at the ends are kept by RFC 4180, but trimmed by many readers
  // unless quoted.
  const bool quoted =
      text.find_first_of(",\"\r\n") != std::string_view::npos ||
      (!text.empty() && (text.front() == ' ' || text.back() == ' ' ||
                         text.front() == '\t' || text.back() == '\t'));
  if (!quoted) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    // Doubles an inner quote: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvField(fields[i]);
  }
  return line;
}

std::string CsvBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up are negative; unconverted, the shift below would
    // give an index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace kolvar::app
