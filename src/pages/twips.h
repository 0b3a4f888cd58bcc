// Twips as Qt's points, sizes and rectangles.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include "pages/twips_pixels.h"

namespace kolvar::pages {
// Each coordinate is rounded to the nearest pixel: 1000 twips are 66.67 pixels and give 67.
inline QPoint TwipsPoint(double left, double top) {
  return {TwipsToPixels(left), TwipsToPixels(top)};
}
inline QSize TwipsSize(double width, double height) {
  return {TwipsToPixels(width), TwipsToPixels(height)};
}
// Position and size are rounded separately, so equal widths stay equal wherever they stand.
inline QRect TwipsRect(double left, double top, double width, double height) {
  return {TwipsPoint(left, top), TwipsSize(width, height)};
}

}  // namespace kolvar::pages
