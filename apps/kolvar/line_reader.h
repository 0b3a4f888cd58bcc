// The console's input cut into lines, each held to a bound, so a caller that
// never sends a newline costs at most that much memory, and the work stays
// linear in the input however it arrives.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace kolvar::app {

struct InputLine {
  std::string text;       // without its newline; empty when too_long
  bool too_long = false;  // longer than the bound: its bytes were dropped
};

class LineReader {
 public:
  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

  explicit LineReader(std::size_t max_line_bytes = kMaxLineBytes)
      : max_line_bytes_(max_line_bytes) {}

  void Feed(std::string_view bytes);
  // At the end of the input: an unfinished last line becomes a line.
  void Finish();
  // The next line that has ended, in order.
  std::optional<InputLine> Next();

 private:
  std::size_t max_line_bytes_;
  std::string partial_;
  bool partial_too_long_ = false;
  std::deque<InputLine> lines_;
};

}  // namespace kolvar::app
