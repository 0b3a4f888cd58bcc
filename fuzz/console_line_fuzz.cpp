// Any bytes as console input, in pieces of any size: the lines are the same
// however the input is cut, none exceeds the bound (a line past it is
// marked, never cut or passed on), and every line that
// splits into words splits the same way again when each word is written
// back as a JSON string literal.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console_words.h"
#include "json_text.h"
#include "line_reader.h"

namespace {

using kolvar::app::InputLine;
using kolvar::app::LineReader;

// Far below the console's own bound, so that inputs of a few kilobytes
// reach it.
constexpr std::size_t kBound = 64;

std::vector<InputLine> Read(std::string_view input,
                            const std::vector<std::size_t>& cuts) {
  LineReader reader(kBound);
  std::vector<InputLine> lines;
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    reader.Feed(input.substr(at, cut - at));
    at = cut;
    while (auto line = reader.Next()) lines.push_back(std::move(*line));
  }
  reader.Feed(input.substr(at));
  reader.Finish();
  while (auto line = reader.Next()) lines.push_back(std::move(*line));
  return lines;
}

void CheckWords(const std::string& line) {
  std::vector<kolvar::app::Word> words;
  try {
    words = kolvar::app::SplitWords(line);
  } catch (const std::invalid_argument&) {
    return;
  }
  std::string again;
  for (const auto& word : words) {
    again += kolvar::app::JsonString(word.text) + " ";
  }
  const auto back = kolvar::app::SplitWords(again);
  if (back.size() != words.size()) __builtin_trap();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (back[i].text != words[i].text || !back[i].quoted) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the length of the pieces the rest arrives in.
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1,
                               size - 1);
  std::vector<std::size_t> cuts;
  for (std::size_t at = piece; at < input.size(); at += piece) {
    cuts.push_back(at);
  }
  const std::vector<InputLine> whole = Read(input, {});
  const std::vector<InputLine> pieces = Read(input, cuts);
  if (whole.size() != pieces.size()) __builtin_trap();
  // The lines as the input holds them, the last one also without a newline.
  std::size_t line = 0;
  for (std::string_view rest = input; !rest.empty(); ++line) {
    const std::size_t newline = rest.find('\n');
    const std::string_view text = rest.substr(0, newline);
    rest.remove_prefix(newline == std::string_view::npos ? rest.size()
                                                         : newline + 1);
    if (line >= whole.size() ||
        whole[line].too_long != (text.size() > kBound) ||
        (!whole[line].too_long && whole[line].text != text)) {
      __builtin_trap();
    }
  }
  if (line != whole.size()) __builtin_trap();
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].text != pieces[i].text ||
        whole[i].too_long != pieces[i].too_long ||
        whole[i].text.size() > kBound) {
      __builtin_trap();
    }
    CheckWords(whole[i].text);
  }
  return 0;
}
