// Splits the bytes a control sends into command letters.
#pragma once

#include <string_view>
#include <vector>

namespace kolvar::sim {

// Stands for a line that held more than one printable character; the model
// answers it, like any other non-command, with "?".
inline constexpr char kUnreadable = '\0';

// A command is a letter and CR. LF, other control bytes, blanks and bytes
// with the high bit set are line noise and ignored; a line with nothing left
// is no command. Keeps only what it needs of a line, so a flood of bytes
// without CR costs no memory.
class CommandReader {
 public:
  // The commands these bytes complete, in order.
  std::vector<char> Feed(std::string_view bytes);

 private:
  int printable_ = 0;
  char last_ = 0;
};

}  // namespace kolvar::sim
