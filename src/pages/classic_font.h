// The control's forms were drawn in MS Sans Serif. Where it is absent (it
// is not free), Liberation Sans stands in, a free sans serif of the same
// build and widths from Debian's fonts-liberation2, or else another common
// sans serif (Arial, DejaVu Sans ..., or the system's own): the pages are
// laid out from the font's measures, so any of them fits.
#pragma once

#include <QFont>

namespace kolvar::pages {

inline constexpr char kClassicFamily[] = "MS Sans Serif";
inline constexpr const char* kClassicSubstitutes[] = {
    "Liberation Sans", "Arial", "Helvetica", "DejaVu Sans", "Noto Sans"};
// The forms' own default font.
inline constexpr double kClassicPointSize = 8.0;

// "MS Sans Serif" at that size, with the substitutes installed when the
// machine has no such family, and a sans serif asked for beyond them.
QFont ClassicFont(double point_size = kClassicPointSize, bool bold = false);

}  // namespace kolvar::pages
