// kolvar-setup's window on the offscreen platform: editing saved controls
// through the pages, saving them, and the test against the simulated scale.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "kolvar/error.h"
#include "kolvar/property_file.h"
#include "kolvar/qt/property_sheet.h"
#include "live_view.h"
#include "qt_test_support.h"
#include "setup_window.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"

namespace kolvar::setup {
namespace {

using testing::Child;
using testing::Element;

// Drives SetupWindow the way a user does, typing and clicking in child widgets found by name, then
// judges the outcome from the property files on disk or from the labels on screen. Each test
// writes its input files into the fixture's temporary directory and passes their paths to the
// window. The tests that pass true as the second argument go on to use the window's LiveView and
// wait for its SettledNow signal; the others pass false and only edit and save. Typing first
// selects and deletes the old text, so a box ends up holding just the new value.
void TypeInto(QLineEdit* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// Returns the whole file, line ends included, so that two readings can be compared for equality. A
// file that cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Setup : public ::testing::Test {
 protected:
  std::string Path(const char* name) {
    return (dir.path() + "/" + name).toStdString();
  }
  // GoogleTest builds a new fixture for each test, so each has its own directory, which is removed
  // with its files when the fixture is destroyed.
  QTemporaryDir dir;
};

TEST_F(Setup, EditsSeveralControlsThroughThePagesAndSavesEachOnApply) {
  const std::string saved = Path("line1.kvp");
  Write(saved,
        "CommType Integer 1\nRemoteHost String \"10.0.0.5\"\n"
        "RemotePort Long 4001\nWtNotification Long 1\n");
  // Nothing is written at this path, so the window has to accept a file that does not exist yet,
  // and Apply has to create it for the loads below to succeed.
  const std::string fresh = Path("new.kvp");
  SetupWindow window({saved, fresh}, false);
  window.show();
  ASSERT_EQ(window.controls().size(), 2u);
  EXPECT_FALSE(window.controls().front().control->host().UserMode())
      << "the pages edit controls in design mode";
  QLineEdit* port = Child<QLineEdit>(&window, "txtRemotePort");
  EXPECT_EQ(port->text(), "4001") << "the first file's settings";
  TypeInto(port, "4005");
  TypeInto(Child<QLineEdit>(&window, "txtRemoteHost"), "scale-7");
  // The option button sits on another page, which must be brought to the front before a mouse
  // click can reach it.
  Child<QTabWidget>(&window, "tabPages")->setCurrentIndex(2);
  QRadioButton* every = Element<QRadioButton>(&window, "optStatNotify", 1);
  // A radio button takes clicks only on its indicator and text. The default click goes to the
  // centre of the widget, which can lie beyond the text when a layout has stretched the button, so
  // this one lands 8 pixels from the left edge.
  QTest::mouseClick(every, Qt::LeftButton, {}, QPoint(8, every->height() / 2));
  testing::SavePicture(window, "kolvar_setup");
  QTest::mouseClick(Child<QPushButton>(&window, "cmdApply"), Qt::LeftButton);
  EXPECT_TRUE(window.isVisible()) << "Apply leaves the window open";

  // Both files must end up with the same settings, although only the first held any at the start.
  // CommType and WtNotification are not touched through the pages, yet the file that began empty
  // must hold 1 for each of them too.
  for (const std::string& path : {saved, fresh}) {
    SCOPED_TRACE(path);
    const PropertyFile file = PropertyFile::Load(path);
    PropertyFile copy = file;
    EXPECT_EQ(std::get<std::string>(copy.ReadProperty("RemoteHost", "")),
              "scale-7");
    // The fallback 0 differs from the expected 4005, so a property missing from the file fails
    // here instead of passing by its default.
    EXPECT_EQ(std::get<int32_t>(copy.ReadProperty("RemotePort", int32_t{0})),
              4005);
    EXPECT_EQ(std::get<int16_t>(copy.ReadProperty("CommType", int16_t{0})), 1);
    EXPECT_EQ(
        std::get<int32_t>(copy.ReadProperty("StatusNotification", int32_t{0})),
        1);
    EXPECT_EQ(
        std::get<int32_t>(copy.ReadProperty("WtNotification", int32_t{0})), 1);
  }
}

TEST_F(Setup, OkSavesAndClosesCancelLeavesTheFileAsItWas) {
  const std::string path = Path("scale.kvp");
  Write(path, "CommPort Integer 3\n");
  const std::string before = Read(path);
  {
    // The block destroys the cancelled window before a second one opens the same file, so the
    // second starts from what is on disk and not from the discarded 5.
    SetupWindow window({path}, false);
    window.show();
    TypeInto(Child<QLineEdit>(&window, "txtCommPort"), "5");
    QTest::mouseClick(Child<QPushButton>(&window, "cmdCancel"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
  }
  EXPECT_EQ(Read(path), before);
  SetupWindow window({path}, false);
  window.show();
  TypeInto(Child<QLineEdit>(&window, "txtCommPort"), "5");
  QTest::mouseClick(Child<QPushButton>(&window, "cmdOk"), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  PropertyFile file = PropertyFile::Load(path);
  // The fallback 1 is neither the old value 3 nor the new value 5, so a lost property and an
  // unsaved edit both fail, each with its own number.
  EXPECT_EQ(std::get<int16_t>(file.ReadProperty("CommPort", int16_t{1})), 5);
}

TEST_F(Setup, AFileThatDoesNotParseIsAnErrorNamingIt) {
  const std::string path = Path("broken.kvp");
  Write(path, "CommPort Integer three\n");
  try {
    // The files are loaded in the constructor, so the error has to come from this line. The
    // failure after it is reached only if nothing was thrown.
    SetupWindow window({path}, false);
    ADD_FAILURE() << "loaded";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("broken.kvp"), std::string::npos)
        << e.what();
  }
}

TEST_F(Setup, TestShowsTheLiveWeightUnitsAndStatusOfTheScale) {
  // The comma locale is what gives the weight text its point: under de_DE a locale-dependent
  // conversion would show 5,51 instead of 5.51.
  if (!testing::InCommaLocale()) GTEST_SKIP() << "de_DE could not be built";
  sim::SimulatedScale scale;
  scale.SetSettleTime(sim::Seconds(0));
  scale.PlaceLoad(2.5);
  // Port 0 lets the system choose a free port, so the real number is known only after Start and is
  // written into the property file from server.port(). The window is declared later than the
  // server and is therefore destroyed before it.
  sim::TcpServer server(scale, 0);
  server.Start();
  const std::string path = Path("sim.kvp");
  Write(path,
        "CommType Integer 1\nRemoteHost String \"127.0.0.1\"\n"
        "RemotePort Long " +
            std::to_string(server.port()) +
            "\nOpMode Long 1\nSyncRate Long 5\n");
  SetupWindow window({path}, true);
  LiveView* live = window.live_view();
  ASSERT_NE(live, nullptr);
  // The spy is connected before the window is shown, so it is listening by the time wait() runs
  // the event loop.
  QSignalSpy settled(live, &LiveView::SettledNow);
  window.show();
  ASSERT_TRUE(settled.wait(10000));
  QLabel* weight = Child<QLabel>(&window, "lblWeight");
  // The load is given in kilograms and shown in pounds: 2.5 kg is 5.5116 lb, which rounds to 5.51.
  // The 1 kg load further down is 2.20 lb and shows as 2.2, without the trailing zero.
  EXPECT_EQ(weight->text(), "5.51 lb");
  EXPECT_EQ(Child<QLabel>(&window, "lblUnits")->text(), "Units: lb");
  EXPECT_TRUE(Child<QLabel>(&window, "lblLink")->text().startsWith("Open:"));
  testing::SavePicture(window, "kolvar_setup_test");

  // A new load shows as the control polls it.
  scale.PlaceLoad(1.0);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return weight->text() == "2.2 lb"; }, 10000))
      << weight->text().toStdString();
  window.close();
  // Closing is polled for, not checked once, so the window may take a while to disappear after
  // close().
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
}

TEST_F(Setup, AFailedOpeningSaysWhyInWords) {
  // The server is started only to learn a port number. When the block ends the server is
  // destroyed, so nothing of this test listens there and the connection is refused.
  int free_port = 0;
  {
    sim::SimulatedScale scale;
    sim::TcpServer server(scale, 0);
    server.Start();
    free_port = server.port();
  }
  const std::string path = Path("nobody.kvp");
  Write(path,
        "CommType Integer 1\nRemoteHost String \"127.0.0.1\"\n"
        "RemotePort Long " +
            std::to_string(free_port) + "\n");
  SetupWindow window({path}, true);
  // SettledNow is expected for a failed opening as well as for a successful one, so both outcomes
  // can be awaited in the same way.
  QSignalSpy settled(window.live_view(), &LiveView::SettledNow);
  window.show();
  ASSERT_TRUE(settled.wait(10000));
  const QString link = Child<QLabel>(&window, "lblLink")->text();
  EXPECT_TRUE(link.startsWith("Could not open TCP to 127.0.0.1:"))
      << link.toStdString();
  // The system's own words follow, in the user's language.
  EXPECT_TRUE(link.contains("Cannot connect to 127.0.0.1 port"))
      << link.toStdString();
  testing::SavePicture(window, "kolvar_setup_test_failed");
}

}  // namespace
}  // namespace kolvar::setup
