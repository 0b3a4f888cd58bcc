// Comma-separated values as watch writes them (RFC 4180): a field that
// holds a comma, a double quote, a line break or a blank at either end is
// put in double quotes, a double quote in it doubled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kolvar::app {

std::string CsvField(std::string_view text);
// The fields, quoted as they need, joined by commas; no line end.
std::string CsvLine(const std::vector<std::string>& fields);

// Bytes that need not be text (a scale's weight field) as printable ASCII
// that reads back unambiguously: a backslash as \\, every byte that is not
// printable ASCII as \u00XX (two lowercase hex digits), as JSON strings
// write them; everything else, double quotes and commas too, as it stands
// (CsvField quotes them).
std::string CsvBytes(std::string_view bytes);

}  // namespace kolvar::app
