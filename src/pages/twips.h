// The host's size unit: twips, 1/1440 inch, at 15 to a pixel (96 pixels an
// inch), the unit in which the control's size and the About box's layout
// are given.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cmath>

namespace kolvar::pages {

inline constexpr int kTwipsPerPixel = 15;

inline int TwipsToPixels(double twips) {
  return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}
inline QPoint TwipsPoint(double left, double top) {
  return {TwipsToPixels(left), TwipsToPixels(top)};
}
inline QSize TwipsSize(double width, double height) {
  return {TwipsToPixels(width), TwipsToPixels(height)};
}
inline QRect TwipsRect(double left, double top, double width, double height) {
  return {TwipsPoint(left, top), TwipsSize(width, height)};
}

}  // namespace kolvar::pages
