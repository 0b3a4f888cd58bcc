#include "pages/classic_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace kolvar::pages {

QFont ClassicFont(double point_size, bool bold) {
  static const bool substituted = [] {
    if (QFontDatabase::hasFamily(kClassicFamily)) return false;
    QStringList substitutes;
    for (const char* family : kClassicSubstitutes) substitutes << family;
    QFont::insertSubstitutions(kClassicFamily, substitutes);
    return true;
  }();
  (void)substituted;
  QFont font(kClassicFamily);
  // Where none of the families is there, any sans serif rather than the
  // first font the system finds.
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(point_size);
  font.setBold(bold);
  return font;
}

}  // namespace kolvar::pages
