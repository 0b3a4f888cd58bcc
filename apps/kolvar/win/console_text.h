// Console input as ReadConsoleW gives it: UTF-16, in pieces that can end
// between the two halves of a surrogate pair.
#pragma once

#include <string>
#include <string_view>

namespace kolvar::app {

struct ConsoleText {
  std::string utf8;
  // A high surrogate that ended the piece: its low half comes with the
  // next read.
  wchar_t held = 0;
  // The piece began with Ctrl-Z: the end of the input.
  bool ended = false;
};

// One read's piece in UTF-8, after the half character that the last read
// held. ctrl_z_ends: the console's processed input is on, so a read that
// begins with Ctrl-Z (U+001A) ends the input, as ReadFile has it; a half
// character before it is dropped.
ConsoleText DecodeConsolePiece(wchar_t held, std::wstring_view piece,
                               bool ctrl_z_ends);

}  // namespace kolvar::app
