// kolvar-setup as a real window on an X display (run under xvfb-run): the
// program itself testing its settings against kolvar sim, and the window
// edited and saved, each grabbed from the screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "kolvar/property_file.h"
#include "qt_test_support.h"
#include "setup_window.h"

namespace kolvar::setup {
namespace {

using testing::Child;

// Colours in the picture: a blank or black grab has one or two.
int Colours(const QImage& image) {
  // Samples every second pixel in both directions, a quarter of the picture, and counts the
  // distinct values. That is enough to tell a drawn window from a plain one.
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  }
  return seen.size();
}

class OnXDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the tests below can rely on a
    // real X screen.
    if (QGuiApplication::platformName() != "xcb") {
      GTEST_SKIP() << "not on an X display (platform "
                   << QGuiApplication::platformName().toStdString()
                   << "); run under xvfb-run with QT_QPA_PLATFORM=xcb";
    }
  }
  std::string Path(const char* name) {
    return (dir.path() + "/" + name).toStdString();
  }
  QTemporaryDir dir;
};

TEST_F(OnXDisplay, TheProgramTestsItsSettingsAgainstKolvarSim) {
  QProcess sim;
  // Port 0 leaves the choice of port to the simulator, which prints it. The test has to wait for
  // that line, since readLine returns nothing while no output has arrived.
  sim.start(KOLVAR_PROGRAM,
            {"sim", "--tcp-server", "0", "--load", "2.5", "--settle", "0"});
  ASSERT_TRUE(sim.waitForStarted());
  ASSERT_TRUE(sim.waitForReadyRead(10000));
  const QString banner = QString::fromUtf8(sim.readLine());
  const QRegularExpressionMatch port =
      QRegularExpression("127\\.0\\.0\\.1:(\\d+)").match(banner);
  ASSERT_TRUE(port.hasMatch()) << banner.toStdString();

  const std::string file = Path("x11.kvp");
  // The stream is a temporary, flushed and closed at the end of this statement, so the file is
  // complete before the program below opens it.
  std::ofstream(file) << "CommType Integer 1\nRemoteHost String \"127.0.0.1\"\n"
                      << "RemotePort Long " << port.captured(1).toStdString()
                      << "\nOpMode Long 1\nSyncRate Long 4\n";
  const QString picture = testing::PicturePath("kolvar_setup_x11");
  // Removes a picture left by an earlier run, which would otherwise pass for the new one if the
  // program wrote none.
  QFile::remove(picture);
  QProcess setup;
  setup.setProcessChannelMode(QProcess::ForwardedChannels);
  setup.start(KOLVAR_SETUP_PROGRAM, {"--test", "--screenshot", picture,
                                     QString::fromStdString(file)});
  // With these options the program must end by itself, within a minute. The exit status is checked
  // as well as the code, because the code means something only after a normal exit.
  ASSERT_TRUE(setup.waitForFinished(60000));
  EXPECT_EQ(setup.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(setup.exitCode(), 0);
  // The simulator is stopped only now, since the program needed it for its whole run.
  sim.terminate();
  EXPECT_TRUE(sim.waitForFinished(10000));

  const QImage shot(picture);
  ASSERT_FALSE(shot.isNull()) << "no picture at " << picture.toStdString();
  EXPECT_GE(shot.width(), 600);
  EXPECT_GE(shot.height(), 300);
  EXPECT_GT(Colours(shot), 20);
}

TEST_F(OnXDisplay, TheWindowIsEditedAndSavedOnOk) {
  const std::string file = Path("edit.kvp");
  SetupWindow window({file}, false);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLineEdit* settings = Child<QLineEdit>(&window, "txtCommSettings");
  settings->setFocus();
  settings->selectAll();
  // The old text is selected, so the first key replaces it.
  QTest::keyClicks(settings, "19200,N,8,1");
  // Runs the event loop for a moment so that the typed text is painted before the screen is
  // grabbed.
  QTest::qWait(100);
  const QPixmap shot = window.screen()->grabWindow(window.winId());
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(Colours(shot.toImage()), 20);
  shot.save(testing::PicturePath("kolvar_setup_x11_window"), "PNG");
  QTest::mouseClick(Child<QPushButton>(&window, "cmdOk"), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  PropertyFile saved = PropertyFile::Load(file);
  EXPECT_EQ(std::get<std::string>(saved.ReadProperty("Settings", "")),
            "19200,N,8,1");
}

}  // namespace
}  // namespace kolvar::setup
