/*
 * Wraps the compiled-in pixel tables and turns them into GDI bitmaps. PictureBitmap mixes each
 * pixel with a background colour first, so the result needs no alpha and a plain copy can draw it.
 * DrawPicture builds such a bitmap on each call, copies it to the device context and frees it.
 */
#include "pictures.h"

namespace kolvar::com {
namespace {

#include "pictures.inc"

}  // namespace

PictureTable SurfacePicture() {
  return {kBalance, kBalanceWidth, kBalanceHeight};
}
PictureTable SmallPicture() {
  return {kSmallBalance, kSmallBalanceWidth, kSmallBalanceHeight};
}
PictureTable LogoPicture() { return {kLogo, kLogoWidth, kLogoHeight}; }

HBITMAP PictureBitmap(const PictureTable& picture, COLORREF background) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  auto* out = static_cast<uint32_t*>(bits);
  // Rows of 32-bit pixels have no padding, so one index runs through the whole picture.
  for (int i = 0; i < picture.width * picture.height; ++i) {
    const COLORREF c = Blended(picture.pixels[i], background);
    // COLORREF holds red in its low byte, the bitmap in bits 16 to 23: pure red 0x0000FF is stored
    // as 0xFF0000.
    out[i] = (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) |
             GetBValue(c);
  }
  return bitmap;
}

void DrawPicture(HDC dc, const RECT& bounds, const PictureTable& picture,
                 COLORREF background) {
  HBITMAP bitmap = PictureBitmap(picture, background);
  if (bitmap == nullptr) return;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  if (width == picture.width && height == picture.height) {
    BitBlt(dc, bounds.left, bounds.top, width, height, memory, 0, 0, SRCCOPY);
  } else {
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, bounds.left, bounds.top, width, height, memory, 0, 0,
               picture.width, picture.height, SRCCOPY);
  }
  // The old bitmap goes back first, since one still selected into a device context can't be
  // deleted.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

}  // namespace kolvar::com
