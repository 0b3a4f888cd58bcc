/*
 * Cuts a line into words in one pass from left to right, decoding those that open with a double
 * quote as JSON strings.
 */
#include "console_words.h"

#include <stdexcept>

#include "base/byte_quoting.h"
#include "json_text.h"

namespace kolvar::app {
namespace {
// The carriage return counts as a blank, so a line ending in CR LF leaves none on its last word.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

std::vector<Word> SplitWords(std::string_view line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return words;
    const std::size_t start = i;
    // A quote matters only at the start of a word: a"b is a plain word.
    if (line[i] != '"') {
      while (i < line.size() && !IsBlank(line[i])) ++i;
      words.push_back({std::string(line.substr(start, i - start)), false});
      continue;
    }
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      // Steps over the escaped character, so \" does not end the literal. A final backslash can
      // push i past the end, hence the >= below.
      if (line[i] == '\\') ++i;
    }
    if (i >= line.size()) {
      throw std::invalid_argument("unterminated text starting at " +
                                  QuoteBytes(line.substr(start)));
    }
    ++i;
    const std::string_view literal = line.substr(start, i - start);
    auto text = ParseJsonString(literal);
    // A blank or the line's end must follow the literal, so "a"b is refused and not split in two.
    if (!text || (i < line.size() && !IsBlank(line[i]))) {
      throw std::invalid_argument("not a JSON string literal: " +
                                  QuoteBytes(literal));
    }
    words.push_back({std::move(*text), true});
  }
}

}  // namespace kolvar::app
