/*
 * Builds the forms' font by family name, registering the substitute at most once, on the first
 * call, which needs an existing QGuiApplication.
 */
#include "pages/classic_font.h"

#include <QFontDatabase>

namespace kolvar::pages {

QFont ClassicFont(double point_size, bool bold) {
  static const bool substituted = [] {
    if (QFontDatabase::hasFamily(kClassicFamily)) return false;
    QFont::insertSubstitution(kClassicFamily, kClassicSubstitute);
    return true;
  }();
  (void)substituted;
  QFont font(kClassicFamily);
  font.setPointSizeF(point_size);
  font.setBold(bold);
  return font;
}

}  // namespace kolvar::pages
