// Helpers of the Qt suites: finding a page's controls by their classic
// names, and saving what a widget shows as a PNG under the build folder,
// for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <clocale>
#include <cstring>
#include <string>

namespace kolvar::testing {

template <typename T>
T* Child(const QObject* root, const char* name) {
  T* found = root->findChild<T*>(name);
  EXPECT_NE(found, nullptr) << "no " << name;
  return found;
}

// The one of an array's elements with that Index.
template <typename T>
T* Element(const QObject* root, const char* name, int index) {
  for (T* child : root->findChildren<T*>(name)) {
    if (child->property("Index").toInt() == index) return child;
  }
  ADD_FAILURE() << "no " << name << "(" << index << ")";
  return nullptr;
}

// A run in another font (see the CMake file) names its pictures apart.
inline QString PicturePath(const char* name) {
  QDir().mkpath(KOLVAR_PICTURE_DIR);
  return QString(KOLVAR_PICTURE_DIR) + "/" + name +
         qEnvironmentVariable("KOLVAR_PICTURE_SUFFIX") + ".png";
}

// The family the pages must be drawn in for this run, or empty when the
// run does not choose one.
inline QString ExpectedFamily() {
  return qEnvironmentVariable("KOLVAR_QT_FONT_FAMILY");
}

inline void SavePicture(QWidget& widget, const char* name) {
  const QPixmap picture = widget.grab();
  EXPECT_TRUE(picture.save(PicturePath(name), "PNG")) << name;
}

// The suites run under de_DE (see the main); a machine that could not
// build it runs them under C, which the locale tests report.
inline bool InCommaLocale() {
  return std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

}  // namespace kolvar::testing
