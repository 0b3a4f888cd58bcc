// The Qt suites' main: a QApplication on the offscreen platform (unless the
// environment names another), under the comma-decimal locale de_DE, which
// QApplication takes from the environment as a German user's would be.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("LOCPATH", KOLVAR_LOCALE_DIR, 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
