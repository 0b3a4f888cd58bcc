// What a window shows, grabbed from its own DC, and saved as a PNG.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kolvar::test {

struct Grab {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> pixels;  // row by row
  COLORREF At(int x, int y) const { return pixels[y * width + x]; }
};

// What the window drew, its frame included when whole is true, else its
// client area; painted first.
Grab GrabWindow(HWND window, bool whole);
// A PNG of 8-bit RGB (stored, uncompressed, as any viewer reads it).
// Returns false with nothing written when the file cannot be written.
bool SavePng(const Grab& grab, const std::string& path);

}  // namespace kolvar::test
