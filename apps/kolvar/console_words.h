#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kolvar::app {

struct Word {
  std::string text;
  bool quoted = false;  // written as a JSON string literal
};

// Splits a console line at blanks; a word written as a JSON string literal
// may hold blanks or be empty. Throws std::invalid_argument for a literal
// that does not parse.
std::vector<Word> SplitWords(std::string_view line);

}  // namespace kolvar::app
