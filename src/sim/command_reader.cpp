/*
 * Picks command letters out of a byte stream, carrying the state of an unfinished line from one
 * Feed to the next, so a letter and its CR may arrive apart.
 */
#include "sim/command_reader.h"

#include "protocol/framing.h"

namespace kolvar::sim {

std::vector<char> CommandReader::Feed(std::string_view bytes) {
  std::vector<char> commands;
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if (c == tqs::kCr) {
      if (printable_ == 1) commands.push_back(last_);
      if (printable_ > 1) commands.push_back(kUnreadable);
      printable_ = 0;
    } else if (code > 0x20 && code < 0x7F) {
      last_ = c;
      // Stops at 2, which already marks the line unreadable, so a long line cannot overflow the
      // count.
      if (printable_ < 2) ++printable_;
    }
  }
  return commands;
}

}  // namespace kolvar::sim
