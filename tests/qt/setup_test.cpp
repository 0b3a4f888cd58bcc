// kolvar-setup's window on the offscreen platform: editing saved controls
// through the pages, saving them, and the test against the simulated scale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "kolvar/error.h"
#include "kolvar/property_file.h"
#include "kolvar/qt/property_sheet.h"
#include "live_view.h"
#include "qt_test_support.h"
#include "serial_device_panel.h"
#include "setup_window.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_client.h"
#include "sim/tcp_server.h"

namespace kolvar::setup {
namespace {

using testing::Child;
using testing::Element;

// Replaces the whole text by key events, as a user would, so the box's validation and edit signals
// take part. setText() would bypass the validator and emit no textEdited.
void TypeInto(QLineEdit* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}

void Write(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // anything loads it. An existing file is replaced.
  std::ofstream(path) << text;
}

// Returns the raw contents; a file that cannot be opened gives an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A TCP port on which nothing listens now.
int FreePort() {
  // Lets the system pick a port, then gives it up when the server is destroyed on return. The
  // number is not reserved, so use it soon.
  sim::SimulatedScale scale;
  sim::TcpServer server(scale, 0);
  server.Start();
  return server.port();
}

// One property per line, as name, type and value: port 4001 gives "RemotePort Long 4001". The
// other settings are the same for each caller.
std::string ClientSettings(int port, int op_mode = 1) {
  return "CommType Integer 1\nRemoteHost String \"127.0.0.1\"\n"
         "RemotePort Long " +
         std::to_string(port) + "\nOpMode Long " + std::to_string(op_mode) +
         "\nSyncRate Long 5\n";
}

// Compares only the start, since what follows may hold a port or the system's message. Events are
// pumped while waiting, for up to 10 seconds.
bool WaitForText(QLabel* label, const QString& start) {
  return QTest::qWaitFor([&] { return label->text().startsWith(start); },
                         10000);
}

// Each test gets its own temporary folder. It is removed with the fixture, after the test's
// windows and servers are gone.
class Setup : public ::testing::Test {
 protected:
  // Only builds the name; no file is created, so a test can pass a path that does not exist yet.
  std::string Path(const char* name) {
    return (dir.path() + "/" + name).toStdString();
  }
  QTemporaryDir dir;
};

TEST_F(Setup, EditsSeveralControlsThroughThePagesAndSavesEachOnApply) {
  const std::string saved = Path("line1.kvp");
  Write(saved,
        "CommType Integer 1\nRemoteHost String \"10.0.0.5\"\n"
        "RemotePort Long 4001\nWtNotification Long 1\n");
  const std::string fresh = Path("new.kvp");
  // The first file exists and the second does not, which covers both changing a saved control and
  // creating one. The pages start from the first.
  SetupWindow window({saved, fresh}, false);
  window.show();
  ASSERT_EQ(window.controls().size(), 2u);
  EXPECT_FALSE(window.controls().front().control->host().UserMode())
      << "the pages edit controls in design mode";
  QLineEdit* port = Child<QLineEdit>(&window, "txtRemotePort");
  EXPECT_EQ(port->text(), "4001") << "the first file's settings";
  TypeInto(port, "4005");
  TypeInto(Child<QLineEdit>(&window, "txtRemoteHost"), "scale-7");
  Child<QTabWidget>(&window, "tabPages")->setCurrentIndex(2);
  QRadioButton* every = Element<QRadioButton>(&window, "optStatNotify", 1);
  // A radio button reacts only over its indicator and label, and the widget may be wider than
  // both. A point 8 pixels from the left edge hits the indicator, where the default centre could
  // miss.
  QTest::mouseClick(every, Qt::LeftButton, {}, QPoint(8, every->height() / 2));
  testing::SavePicture(window, "kolvar_setup");
  QTest::mouseClick(Child<QPushButton>(&window, "cmdApply"), Qt::LeftButton);
  EXPECT_TRUE(window.isVisible()) << "Apply leaves the window open";

  // Both files must hold the edited values and the settings that were not touched: CommType and
  // WtNotification stood only in the first file, yet are expected in the second too.
  for (const std::string& path : {saved, fresh}) {
    SCOPED_TRACE(path);
    const PropertyFile file = PropertyFile::Load(path);
    PropertyFile copy = file;
    // The fallback values differ from the expected ones, so a property absent from the file fails
    // its check. std::get also checks the stored type and throws on another one: Integer is read
    // as int16_t, Long as int32_t.
    EXPECT_EQ(std::get<std::string>(copy.ReadProperty("RemoteHost", "")),
              "scale-7");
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
  // The raw text is kept, not the parsed values, so a Cancel that rewrote the file in another
  // layout would show as well.
  const std::string before = Read(path);
  {
    SetupWindow window({path}, false);
    window.show();
    TypeInto(Child<QLineEdit>(&window, "txtCommPort"), "5");
    QTest::mouseClick(Child<QPushButton>(&window, "cmdCancel"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
  }
  EXPECT_EQ(Read(path), before);
  // The first window is already destroyed, so this one loads from the file and cannot inherit the
  // cancelled edit.
  SetupWindow window({path}, false);
  window.show();
  TypeInto(Child<QLineEdit>(&window, "txtCommPort"), "5");
  QTest::mouseClick(Child<QPushButton>(&window, "cmdOk"), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  PropertyFile file = PropertyFile::Load(path);
  EXPECT_EQ(std::get<int16_t>(file.ReadProperty("CommPort", int16_t{1})), 5);
}

TEST_F(Setup, ALoadErrorNamesTheFileTheLineAndTheKey) {
  struct Case {
    const char* text;
    const char* where;  // after the path
    const char* key;
  };
  for (const Case& c : {
           // Does not parse.
           Case{"CommPort Integer three\n", ":1: ", "CommPort"},
           // Parses, but the control refuses the value.
           Case{"# a comment\nCommType Integer 2\nLocalPort Long -7\n",
                ":3: ", "LocalPort"},
       }) {
    SCOPED_TRACE(c.text);
    const std::string path = Path("broken.kvp");
    Write(path, c.text);
    try {
      SetupWindow window({path}, false);
      // Reached only if the constructor throws nothing. It is not fatal, so the remaining case
      // still runs.
      ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(path + c.where), std::string::npos) << what;
      EXPECT_NE(what.find(std::string("\"") + c.key + "\""), std::string::npos)
          << what;
    }
  }
}

TEST_F(Setup, TestShowsTheLiveWeightUnitsAndStatusOfTheScale) {
  if (!testing::InCommaLocale()) GTEST_SKIP() << "de_DE could not be built";
  sim::SimulatedScale scale;
  scale.SetSettleTime(sim::Seconds(0));
  // 2.5 kg * 2.2046 = 5.51 lb, the text expected below. It is written with a point although the
  // locale uses a comma.
  scale.PlaceLoad(2.5);
  sim::TcpServer server(scale, 0);
  server.Start();
  const std::string path = Path("sim.kvp");
  Write(path,
        "CommType Integer 1\nRemoteHost String \"127.0.0.1\"\n"
        "RemotePort Long " +
            std::to_string(server.port()) +
            "\nOpMode Long 1\nSyncRate Long 5\n");
  // With true as the second argument the window has a live view, which the next lines need.
  SetupWindow window({path}, true);
  LiveView* live = window.live_view();
  ASSERT_NE(live, nullptr);
  // Connected before the window is shown, so that no emission goes by unrecorded.
  QSignalSpy settled(live, &LiveView::SettledNow);
  window.show();
  ASSERT_TRUE(settled.wait(10000));
  QLabel* weight = Child<QLabel>(&window, "lblWeight");
  EXPECT_EQ(weight->text(), "5.51 lb");
  EXPECT_EQ(Child<QLabel>(&window, "lblUnits")->text(), "Units: lb");
  EXPECT_TRUE(Child<QLabel>(&window, "lblLink")->text().startsWith("Open:"));
  testing::SavePicture(window, "kolvar_setup_test");

  // A new load shows as the control polls it.
  scale.PlaceLoad(1.0);
  // 1 kg is 2.2046 lb, which is 2.20 at two decimals and is shown without the trailing zero.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return weight->text() == "2.2 lb"; }, 10000))
      << weight->text().toStdString();
  window.close();
  // The test does not count on the window being hidden when close() returns; it pumps until it is,
  // while the server still runs.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
}

TEST_F(Setup, AFailedOpeningSaysWhyInWords) {
  const int free_port = FreePort();
  const std::string path = Path("nobody.kvp");
  Write(path,
        "CommType Integer 1\nRemoteHost String \"127.0.0.1\"\n"
        "RemotePort Long " +
            std::to_string(free_port) + "\n");
  SetupWindow window({path}, true);
  QSignalSpy settled(window.live_view(), &LiveView::SettledNow);
  window.show();
  // SettledNow has to come for a failed opening as well, or this wait would run to its limit.
  ASSERT_TRUE(settled.wait(10000));
  const QString link = Child<QLabel>(&window, "lblLink")->text();
  EXPECT_TRUE(link.startsWith("Could not open TCP to 127.0.0.1:"))
      << link.toStdString();
  // The system's own words follow, in the user's language.
  EXPECT_TRUE(link.contains("Cannot connect to 127.0.0.1 port"))
      << link.toStdString();
  testing::SavePicture(window, "kolvar_setup_test_failed");
}

// Focus on each of the sheet's buttons in turn, and back to the field.
void PassThroughTheButtons(SetupWindow& window, QWidget* field) {
  // In a Qt dialog an auto-default button that gains focus takes over the Enter key. Passing
  // through all three, Cancel included, shows whether OK gets it back once the field has the
  // focus. A disabled button cannot take focus and is passed over.
  for (const char* name : {"cmdOk", "cmdCancel", "cmdApply"}) {
    QPushButton* button = Child<QPushButton>(&window, name);
    if (button->isEnabled()) button->setFocus(Qt::TabFocusReason);
  }
  field->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(window.focusWidget(), field);
}

TEST_F(Setup, EnterInAnyFieldSavesAndClosesAlsoAfterTheButtonsHadFocus) {
  for (const char* field :
       {"txtCommSettings", "cmbCommType", "optWtNotify", "cboDevicePath"}) {
    SCOPED_TRACE(field);
    const std::string path = Path("enter.kvp");
    // Each round starts without a file, so the settings read at the end cannot come from the round
    // before.
    QFile::remove(QString::fromStdString(path));
    SetupWindow window({path}, false);
    window.show();
    window.activateWindow();
    // Focus and key handling depend on the window being active, which the window system grants
    // some time after the request.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TypeInto(Child<QLineEdit>(&window, "txtCommSettings"), "4800,N,8,1");
    QWidget* target = Child<QWidget>(&window, field);
    if (std::string(field) == "optWtNotify") {
      // A widget on a hidden page cannot take the focus, so its page is brought up first. The name
      // belongs to several buttons, hence the choice by index.
      Child<QTabWidget>(&window, "tabPages")->setCurrentIndex(1);
      target = Element<QRadioButton>(&window, field, 0);
    }
    if (std::string(field) == "cmbCommType") {
      Child<QComboBox>(&window, field)->setCurrentIndex(0);
    }
    PassThroughTheButtons(window, target);
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible()) << "Enter pressed OK";
    // Cancel would hide the window too; only the typed text in the file proves that Enter meant
    // OK.
    PropertyFile saved = PropertyFile::Load(path);
    EXPECT_EQ(std::get<std::string>(saved.ReadProperty("Settings", "")),
              "4800,N,8,1");
  }
}

TEST_F(Setup, EscapeBesideTheSheetCancelsAsInTheSheet) {
  const std::string path = Path("escape.kvp");
  SetupWindow window({path}, false);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QComboBox* device = Child<QComboBox>(&window, "cboDevicePath");
  device->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(device, "/dev/ttyUSB3");
  QTest::keyClick(device, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  // The file did not exist before, so its mere presence would show that Escape had saved.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << "saved";
}

TEST_F(Setup, AFailedSaveKeepsApplyEnabledAndTheButtonsWhereTheyAre) {
  // The folder exists while the window loads and is removed before Apply, so it is the saving that
  // fails and not the loading.
  QDir(dir.path()).mkdir("gone");
  const std::string path = Path("gone/scale.kvp");
  SetupWindow window({path}, false);
  window.show();
  QPushButton* apply = Child<QPushButton>(&window, "cmdApply");
  QPushButton* ok = Child<QPushButton>(&window, "cmdOk");
  const QPoint apply_at = apply->mapTo(&window, QPoint(0, 0));
  const QPoint ok_at = ok->mapTo(&window, QPoint(0, 0));
  ASSERT_TRUE(QDir(dir.path() + "/gone").removeRecursively());
  // No field has been edited, so the test also relies on Apply being enabled when the window
  // opens. A click on a disabled button would do nothing and no error would appear.
  QTest::mouseClick(apply, Qt::LeftButton);
  QLabel* error = Child<QLabel>(&window, "lblApplyError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_TRUE(error->text().startsWith("Could not save"))
      << error->text().toStdString();
  EXPECT_TRUE(apply->isEnabled()) << "nothing was written: Apply again";
  // Lets the layout settle with the error label showing. The positions are then compared in window
  // coordinates, where a label that pushed the buttons aside would show.
  QApplication::processEvents();
  EXPECT_EQ(apply->mapTo(&window, QPoint(0, 0)), apply_at);
  EXPECT_EQ(ok->mapTo(&window, QPoint(0, 0)), ok_at);
  testing::SavePicture(window, "kolvar_setup_save_failed");

  // Once the folder is back, the same Apply saves.
  ASSERT_TRUE(QDir(dir.path()).mkdir("gone"));
  QTest::mouseClick(apply, Qt::LeftButton);
  EXPECT_FALSE(error->isVisible());
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
}

TEST_F(Setup, TheSerialDevicePanelIsForTheSerialLinkOnly) {
  const std::string path = Path("link.kvp");
  Write(path, "CommType Integer 1\n");
  SetupWindow window({path}, false);
  window.show();
  EXPECT_FALSE(window.device_panel().isEnabled()) << "a TCP link is loaded";
  QComboBox* type = Child<QComboBox>(&window, "cmbCommType");
  // The link constants serve as list indexes, so the order of the entries must follow their
  // values.
  type->setCurrentIndex(kvRS232);
  EXPECT_TRUE(window.device_panel().isEnabled());
  // For another link the panel is disabled rather than removed, and its note gives the reason.
  EXPECT_TRUE(window.device_panel().isVisibleTo(&window));
  type->setCurrentIndex(kvTCPServer);
  EXPECT_FALSE(window.device_panel().isEnabled());
  EXPECT_TRUE(
      Child<QLabel>(&window, "lblDeviceNote")->text().contains("not RS-232"));
}

TEST_F(Setup, EachTestStartsFromNoReading) {
  sim::SimulatedScale scale;
  scale.SetSettleTime(sim::Seconds(0));
  // Gives the first test a flag to show. Without a checked box to begin with, the later check that
  // all are cleared would prove nothing.
  scale.PushOverCapacity();
  sim::TcpServer server(scale, 0);
  server.Start();
  const std::string path = Path("retest.kvp");
  Write(path, ClientSettings(server.port()));
  SetupWindow window({path}, true);
  QSignalSpy settled(window.live_view(), &LiveView::SettledNow);
  window.show();
  ASSERT_TRUE(settled.wait(10000));
  QLabel* weight = Child<QLabel>(&window, "lblWeight");
  QCheckBox* over = Child<QCheckBox>(&window, "chkFlag6");
  EXPECT_TRUE(over->isChecked()) << weight->text().toStdString();

  // Settings that cannot open: nothing of the last link's reading stays.
  TypeInto(Child<QLineEdit>(&window, "txtRemotePort"),
           QString::number(FreePort()));
  // Apply makes the window test again with the new port. The running server still holds its own,
  // so the free port is a different one.
  QTest::mouseClick(Child<QPushButton>(&window, "cmdApply"), Qt::LeftButton);
  QLabel* link = Child<QLabel>(&window, "lblLink");
  ASSERT_TRUE(WaitForText(link, "Could not open"))
      << link->text().toStdString();
  EXPECT_EQ(weight->text(), "no reading");
  EXPECT_EQ(Child<QLabel>(&window, "lblUnits")->text(), "");
  // Goes through every check box in the window, so a flag added later is covered as well.
  for (QCheckBox* flag : window.findChildren<QCheckBox*>()) {
    EXPECT_FALSE(flag->isChecked()) << flag->text().toStdString();
  }
  testing::SavePicture(window, "kolvar_setup_retest_failed");
}

TEST_F(Setup, TheTestShowsTheStandardWeightAndOtherResolutionsByChoice) {
  sim::SimulatedScale scale;
  scale.SetSettleTime(sim::Seconds(0));
  scale.PlaceLoad(2.5);
  sim::TcpServer server(scale, 0);
  server.Start();
  const std::string path = Path("metro.kvp");
  // The control polls metrology weights.
  Write(path, ClientSettings(server.port(), kvSyncMetro));
  SetupWindow window({path}, true);
  QSignalSpy settled(window.live_view(), &LiveView::SettledNow);
  window.show();
  ASSERT_TRUE(settled.wait(10000));
  QComboBox* resolution = Child<QComboBox>(&window, "cmbResolution");
  ASSERT_EQ(resolution->count(), 3);
  EXPECT_EQ(resolution->itemText(0), "standard");
  EXPECT_EQ(resolution->itemText(1), "high");
  EXPECT_EQ(resolution->itemText(2), "metrology");
  // The file asks for metrology weights, yet the list starts on "standard": the display has its
  // own choice, independent of the control's mode.
  EXPECT_EQ(resolution->currentText(), "standard");
  QLabel* weight = Child<QLabel>(&window, "lblWeight");
  QLabel* units = Child<QLabel>(&window, "lblUnits");
  EXPECT_EQ(weight->text(), "5.51 lb");
  EXPECT_EQ(units->text(), "Units: lb");

  resolution->setCurrentIndex(2);
  // No events run between the choice and this check, so the old reading has to be cleared at once,
  // before a weight in the new resolution arrives.
  EXPECT_EQ(weight->text(), "no reading");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return weight->text() != "no reading"; }, 10000));
  EXPECT_FALSE(weight->text().contains("MM")) << weight->text().toStdString();
  EXPECT_FALSE(weight->text().contains("lb")) << weight->text().toStdString();
  EXPECT_EQ(units->text(), "Units: none (a metrology reading)");
  testing::SavePicture(window, "kolvar_setup_test_metrology");
  window.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
}

TEST_F(Setup, AServerLinkWaitsForTheScaleAndThenSaysItConnected) {
  // The window listens and the simulated scale connects, so both need the number beforehand; port
  // 0 would not do here.
  const int port = FreePort();
  const std::string path = Path("server.kvp");
  Write(path, "CommType Integer 2\nLocalPort Long " + std::to_string(port) +
                  "\nOpMode Long 1\n");
  SetupWindow window({path}, true);
  QSignalSpy settled(window.live_view(), &LiveView::SettledNow);
  QLabel* link = Child<QLabel>(&window, "lblLink");
  const QString where = QString("TCP port %1").arg(port);
  sim::SimulatedScale scale;
  scale.SetSettleTime(sim::Seconds(0));
  scale.PlaceLoad(1.0);
  sim::TcpClient client(scale, "127.0.0.1", static_cast<std::uint16_t>(port));
  // Runs in the listen wait, which pumps the events: what it says while
  // the scale has not come yet; then the scale comes.
  QString waiting;
  window.show();
  // The timer fires at the first pass of events, which is inside the wait. Starting the client any
  // earlier could let it connect before the waiting text was read. If this never ran, waiting
  // would stay empty and fail the check below.
  QTimer::singleShot(0, &window, [&] {
    waiting = link->text();
    client.Start();
  });
  ASSERT_TRUE(settled.wait(10000));
  EXPECT_EQ(waiting, "Waiting for the scale to connect to " + where + " ...");
  EXPECT_EQ(link->text(), "Open: the scale connected to " + where + ".");
  window.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
  // Stopped only after the window has closed, so the link is ended from the window's side.
  client.Stop();
}

}  // namespace
}  // namespace kolvar::setup
