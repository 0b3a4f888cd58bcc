/*
 * Paints a window, copies its pixels through a DIB into a Grab, and turns a Grab into a PNG built
 * in memory before the file is opened. GrabWindow reorders GDI's colour bytes into COLORREFs, top
 * row first; SavePng splits them into red, green and blue, wraps the rows in an uncompressed zlib
 * stream and frames it with Chunk, which uses Big for lengths and Crc for the checksum.
 */
#include "screen_grab.h"

#include <cstdio>

namespace kolvar::test {
namespace {

uint32_t Crc(const uint8_t* data, size_t size, uint32_t crc = 0xffffffffu) {
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The mask 0u - (crc & 1) is all ones when the bit shifted out is 1, else zero, so the
    // polynomial is mixed in without a branch.
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return crc;
}

void Big(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void Chunk(std::vector<uint8_t>& out, const char* type,
           const std::vector<uint8_t>& data) {
  Big(out, static_cast<uint32_t>(data.size()));
  // Taken after the length, since the checksum covers type and data but not the length: an empty
  // IEND sums just its 4 type bytes.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Big(out, Crc(out.data() + start, out.size() - start) ^ 0xffffffffu);
}

}  // namespace

Grab GrabWindow(HWND window, bool whole) {
  RedrawWindow(
      window, nullptr, nullptr,
      RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  GdiFlush();
  // From the window's own DC: what it drew, whether or not the display
  // shows it yet (a window frame without a window manager is not drawn).
  RECT r;
  if (whole) {
    GetWindowRect(window, &r);
  } else {
    GetClientRect(window, &r);
  }
  Grab grab;
  grab.width = r.right - r.left;
  grab.height = r.bottom - r.top;
  HDC screen = whole ? GetWindowDC(window) : GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = grab.width;
  // A negative height makes the DIB top-down, so row 0 is the top one, as Grab::At expects.
  info.bmiHeader.biHeight = -grab.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, grab.width, grab.height, screen, 0, 0, SRCCOPY);
  // GDI may still hold the BitBlt in its batch; flush it before reading the bits directly.
  GdiFlush();
  const auto* pixels = static_cast<const uint32_t*>(bits);
  grab.pixels.resize(static_cast<size_t>(grab.width) * grab.height);
  for (size_t i = 0; i < grab.pixels.size(); ++i) {
    const uint32_t p = pixels[i];
    // The DIB holds 0x00RRGGBB, a COLORREF 0x00BBGGRR: 0x00ff8000 becomes 0x000080ff.
    grab.pixels[i] = RGB((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return grab;
}

bool SavePng(const Grab& grab, const std::string& path) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < grab.height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < grab.width; ++x) {
      const COLORREF c = grab.At(x, y);
      raw.push_back(GetRValue(c));
      raw.push_back(GetGValue(c));
      raw.push_back(GetBValue(c));
    }
  }
  // zlib: a header, stored blocks of at most 65535 bytes, Adler-32.
  std::vector<uint8_t> z = {0x78, 0x01};
  for (size_t at = 0; at < raw.size() || at == 0;) {
    // A stored block's length field has 16 bits: 70000 bytes split into 65535 and then 4465, the
    // second marked last.
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(at),
             raw.begin() + static_cast<long>(at + n));
    at += n;
    if (last) break;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  Big(z, (b << 16) | a);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  Big(header, static_cast<uint32_t>(grab.width));
  Big(header, static_cast<uint32_t>(grab.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written =
      std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose runs first, so the file is closed after a short write too; buffered bytes may fail only
  // at that point.
  return std::fclose(file) == 0 && written;
}

}  // namespace kolvar::test
