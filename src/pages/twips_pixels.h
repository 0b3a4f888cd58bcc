// Twips, 1/1440 inch, at 15 to a pixel (96 pixels an inch): the host's size
// unit, in which the control's size and the About box's layout are given.
#pragma once

#include <cmath>

namespace kolvar::pages {

inline constexpr int kTwipsPerPixel = 15;

inline int TwipsToPixels(double twips) {
  return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

}  // namespace kolvar::pages
