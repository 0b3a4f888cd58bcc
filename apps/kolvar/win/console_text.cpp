/*
 * Joins a held surrogate half to the next piece and converts the whole to UTF-8, so the caller
 * must pass held back in.
 */
#include "console_text.h"

#include "platform/win/win_text.h"

namespace kolvar::app {

namespace {

constexpr wchar_t kCtrlZ = L'\x1a';

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

ConsoleText DecodeConsolePiece(wchar_t held, std::wstring_view piece,
                               bool ctrl_z_ends) {
  ConsoleText text;
  // Ctrl-Z counts only as the first character; further in, it stays part of the text.
  if (ctrl_z_ends && !piece.empty() && piece.front() == kCtrlZ) {
    text.ended = true;
    return text;
  }
  std::wstring whole;
  if (held != 0) whole.push_back(held);
  whole.append(piece);
  if (!whole.empty() && IsHighSurrogate(whole.back())) {
    text.held = whole.back();
    whole.pop_back();
  }
  // A half with no other half becomes U+FFFD.
  text.utf8 = WideToUtf8(whole);
  return text;
}

}  // namespace kolvar::app
