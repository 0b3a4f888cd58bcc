// The control's pictures (pictures.inc: the Qt artwork's pixels) as Windows
// bitmaps, blended over the colour they stand on.
#pragma once

#include <windows.h>

#include <cstdint>

namespace kolvar::com {

struct PictureTable {
  const uint32_t* pixels;  // 0xAARRGGBB, not premultiplied, row by row
  int width;
  int height;
};

PictureTable SurfacePicture();  // the balance, 36 by 33
PictureTable SmallPicture();    // the About box's balance, 16 by 15
PictureTable LogoPicture();     // the logo, 26 by 19

// One pixel over the background, as the bitmaps have it.
inline COLORREF Blended(uint32_t argb, COLORREF background) {
  const unsigned a = argb >> 24;
  auto mix = [a](unsigned over, unsigned under) {
    return static_cast<BYTE>((over * a + under * (255 - a) + 127) / 255);
  };
  return RGB(mix((argb >> 16) & 0xff, GetRValue(background)),
             mix((argb >> 8) & 0xff, GetGValue(background)),
             mix(argb & 0xff, GetBValue(background)));
}

// A device-independent bitmap of the picture over background; the caller
// deletes it.
HBITMAP PictureBitmap(const PictureTable& picture, COLORREF background);
// Draws it into bounds, stretched when bounds is of another size.
void DrawPicture(HDC dc, const RECT& bounds, const PictureTable& picture,
                 COLORREF background);

}  // namespace kolvar::com
