// The control's forms are laid out for MS Sans Serif. Where it is absent
// (it is not free), Liberation Sans stands in: a free sans serif of the
// same build and widths, from Debian's fonts-liberation2.
#pragma once

#include <QFont>

namespace kolvar::pages {

inline constexpr char kClassicFamily[] = "MS Sans Serif";
inline constexpr char kClassicSubstitute[] = "Liberation Sans";
// The forms' own default font.
inline constexpr double kClassicPointSize = 8.0;

// "MS Sans Serif" at that size, with the substitute installed when the
// machine has no such family.
QFont ClassicFont(double point_size = kClassicPointSize, bool bold = false);

}  // namespace kolvar::pages
