// kolvar-setup's serial device, beside the sheet: chosen from the
// machine's devices (laid out under a folder), typed, or none, and saved
// into every file on Apply; and the test against the scale opening it.
#include "serial_device_panel.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "kolvar/property_file.h"
#include "live_view.h"
#include "qt_test_support.h"
#include "setup_window.h"
#include "sim/pty_port.h"
#include "sim/simulated_scale.h"
#include "support/device_tree.h"

namespace kolvar::setup {
namespace {

using testing::Child;

// Drives the setup window's serial device list, its note and its buttons, and checks what ends up
// in the property files. The SerialDevice fixture lays out a folder of made-up devices and passes
// it to the window as the root to search, so the list does not depend on the real machine.
// Typically a test opens the window on one or more files, picks or types a path, and presses Apply
// or OK; SavedPath then reads the files back. The last test also uses the live view and reaches a
// simulated scale through a pseudo-terminal.
constexpr const char* kAdapter = "/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00";

// The list's items as it offers them.
QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

// Opens the list and clicks the item, as a person picks one.
void Pick(QComboBox* list, const QString& text) {
  const int index = list->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  list->showPopup();
  QAbstractItemView* view = list->view();
  // The popup is a window of its own, and the item's place can be clicked only once it is on the
  // screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  // visualRect is in viewport coordinates, so the click goes to the viewport and not to the view.
  const QRect item = view->visualRect(view->model()->index(index, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
  // Picking item 0, the entry for none, leaves the edit text empty instead of showing the item's
  // caption.
  ASSERT_EQ(list->currentText(), index == 0 ? QString() : text);
}

// Replaces the text in the list's edit line without opening the popup. lineEdit() is null unless
// the list is editable.
void TypeInto(QComboBox* list, const QString& text) {
  QLineEdit* box = list->lineEdit();
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}

// The saved DevicePath, or "absent" when the file does not mention it.
std::string SavedPath(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // The raw text is searched first, because ReadProperty's default of "" could not be told from an
  // empty path that was written. A file that does not exist reads as empty text and also gives
  // "absent".
  if (text.str().find("DevicePath") == std::string::npos) return "absent";
  PropertyFile saved = PropertyFile::Load(file);
  return std::get<std::string>(saved.ReadProperty("DevicePath", ""));
}

// Gives each test its own folder for property files, removed with the fixture, and a machine with
// one on-board port and one USB adapter.
class SerialDevice : public ::testing::Test {
 protected:
  SerialDevice() {
    machine.AddOnBoard("ttyS0", "4");
    machine.AddUsb("ttyUSB0", "ftdi_sio");
    // The stable name leads to ttyUSB0, so one adapter is listed twice, once under each name.
    machine.AddStableName("usb-FTDI_FT232R_A1B2-if00", "ttyUSB0");
  }
  std::string Path(const char* name) {
    return (dir.path() + "/" + name).toStdString();
  }
  QTemporaryDir dir;
  testing::DeviceTree machine;
};

TEST_F(SerialDevice, ADeviceChosenIsSavedIntoEveryFileOnApply) {
  const std::string first = Path("line1.kvp");
  std::ofstream(first) << "DevicePath String \"/dev/ttyS0\"\n";
  const std::string second = Path("line2.kvp");
  std::ofstream(second) << "DevicePath String \"/dev/ttyACM5\"\n";
  // Only named, not written: the window is also given a file that does not exist yet.
  const std::string fresh = Path("new.kvp");
  SetupWindow window({first, second, fresh}, false, machine.root());
  window.show();
  QComboBox* list = Child<QComboBox>(&window, "cboDevicePath");
  QLabel* note = Child<QLabel>(&window, "lblDeviceNote");
  EXPECT_EQ(Items(list), (QStringList{"(none: the port number decides)",
                                      kAdapter, "/dev/ttyS0", "/dev/ttyUSB0"}))
      << "stable names first, then the devices";
  EXPECT_EQ(list->currentText(), "/dev/ttyS0") << "the first file's path";
  EXPECT_EQ(note->text(), "on-board serial port");
  EXPECT_FALSE(window.device_panel().Changed()) << "loading is no edit";

  // The pages apply to all; a device left alone stays each file's own.
  QPushButton* apply = Child<QPushButton>(&window, "cmdApply");
  QTest::mouseClick(apply, Qt::LeftButton);
  EXPECT_EQ(SavedPath(first), "/dev/ttyS0");
  // The window shows the first file's path, yet this file keeps its own, even though ttyACM5 is
  // not among the listed devices.
  EXPECT_EQ(SavedPath(second), "/dev/ttyACM5");
  EXPECT_EQ(SavedPath(fresh), "absent");
  EXPECT_FALSE(apply->isEnabled());

  Pick(list, kAdapter);
  EXPECT_TRUE(apply->isEnabled()) << "the choice marks the window changed";
  EXPECT_EQ(note->text(),
            "A stable name, the same whatever order devices are plugged in; "
            "now /dev/ttyUSB0.");
  testing::SavePicture(window, "kolvar_setup_serial_device");
  QTest::mouseClick(apply, Qt::LeftButton);
  EXPECT_FALSE(apply->isEnabled());
  // Once a device is chosen, it replaces the path in all three files, including the one that had
  // none.
  for (const std::string& file : {first, second, fresh}) {
    EXPECT_EQ(SavedPath(file), kAdapter) << file;
  }
}

TEST_F(SerialDevice, NoneClearsTheSavedPathAndThePortNumberDecidesAgain) {
  const std::string file = Path("scale.kvp");
  std::ofstream(file) << "CommPort Integer 2\n"
                      << "DevicePath String \"/dev/ttyUSB0\"\n";
  SetupWindow window({file}, false, machine.root());
  window.show();
  QComboBox* list = Child<QComboBox>(&window, "cboDevicePath");
  EXPECT_EQ(list->currentText(), "/dev/ttyUSB0");
  Pick(list, "(none: the port number decides)");
  EXPECT_EQ(list->lineEdit()->placeholderText(),
            "(none: the port number decides)");
  EXPECT_EQ(Child<QLabel>(&window, "lblDeviceNote")->text(),
            "None: the port number decides (port 1 is /dev/ttyS0).");
  QTest::mouseClick(Child<QPushButton>(&window, "cmdOk"), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(SavedPath(file), "absent") << "an empty path is not written";
  PropertyFile saved = PropertyFile::Load(file);
  // The default of 1 differs from the stored 2, so a CommPort lost in saving would show.
  EXPECT_EQ(std::get<int16_t>(saved.ReadProperty("CommPort", int16_t{1})), 2);
}

TEST_F(SerialDevice, RefreshListsADevicePluggedInAndATypedPathIsKept) {
  const std::string file = Path("scale.kvp");
  SetupWindow window({file}, false, machine.root());
  window.show();
  QComboBox* list = Child<QComboBox>(&window, "cboDevicePath");
  QLabel* note = Child<QLabel>(&window, "lblDeviceNote");
  EXPECT_EQ(list->currentText(), "");
  TypeInto(list, "/dev/ttyUSB1");
  EXPECT_EQ(note->text(),
            "Not on this machine now: the link cannot open it until it is.");
  EXPECT_EQ(list->count(), 4) << "a typed path is no new item";

  // Added after the list was built, so it can appear only through Refresh; the typed path then
  // matches an item and the note changes.
  machine.AddUsb("ttyUSB1", "ch341");
  QTest::mouseClick(Child<QPushButton>(&window, "cmdRefreshDevices"),
                    Qt::LeftButton);
  EXPECT_EQ(Items(list).back(), "/dev/ttyUSB1");
  EXPECT_EQ(list->currentText(), "/dev/ttyUSB1") << "the choice stays";
  EXPECT_EQ(note->text(), "USB serial adapter (ch341)");
  QTest::mouseClick(Child<QPushButton>(&window, "cmdOk"), Qt::LeftButton);
  EXPECT_EQ(SavedPath(file), "/dev/ttyUSB1");
}

TEST_F(SerialDevice, RefreshIsNoEdit) {
  const std::string file = Path("scale.kvp");
  std::ofstream(file) << "DevicePath String \"/dev/ttyS0\"\n";
  SetupWindow window({file}, false, machine.root());
  window.show();
  // Applying clears the mark set by loading, so an enabled Apply at the end could come only from
  // Refresh.
  QTest::mouseClick(Child<QPushButton>(&window, "cmdApply"), Qt::LeftButton);
  machine.Remove("ttyS0");
  QTest::mouseClick(Child<QPushButton>(&window, "cmdRefreshDevices"),
                    Qt::LeftButton);
  QComboBox* list = Child<QComboBox>(&window, "cboDevicePath");
  EXPECT_EQ(list->findText("/dev/ttyS0"), -1);
  // The device has left the list, but its path stays as the box's text, so refreshing while it is
  // unplugged does not lose the setting.
  EXPECT_EQ(list->currentText(), "/dev/ttyS0");
  EXPECT_FALSE(window.device_panel().Changed());
  EXPECT_FALSE(Child<QPushButton>(&window, "cmdApply")->isEnabled());
}

TEST_F(SerialDevice, TheTestOpensTheDeviceChosen) {
  sim::SimulatedScale scale;
  scale.SetSettleTime(sim::Seconds(0));
  scale.PlaceLoad(2.5);
  // Stands in for the cable: the scale answers on one side, and the link opens slave_path() as its
  // serial device.
  sim::PtyPort pty(scale);
  pty.Start();
  const std::string file = Path("serial.kvp");
  const std::string missing = Path("no-such-device");
  // The path leads to no device, so the first result must be a failure to open. OpMode 1 and
  // SyncRate 5 match the items Sync (Std-Reso) and 5 per sec., so weights arrive without a further
  // request.
  std::ofstream(file) << "DevicePath String \"" << missing << "\"\n"
                      << "OpMode Long 1\nSyncRate Long 5\n";
  SetupWindow window({file}, true, machine.root());
  LiveView* live = window.live_view();
  QSignalSpy settled(live, &LiveView::SettledNow);
  window.show();
  ASSERT_TRUE(settled.wait(10000));
  QLabel* link = Child<QLabel>(&window, "lblLink");
  EXPECT_TRUE(link->text().startsWith(
      QString("Could not open serial device %1").arg(missing.c_str())))
      << link->text().toStdString();

  TypeInto(Child<QComboBox>(&window, "cboDevicePath"),
           QString::fromStdString(pty.slave_path()));
  // The path exists but is not in the made-up device tree, so the note differs from the one for a
  // path that is missing.
  EXPECT_EQ(Child<QLabel>(&window, "lblDeviceNote")->text(),
            "Not a device listed here; the link opens it as a serial device.");
  QTest::mouseClick(Child<QPushButton>(&window, "cmdApply"), Qt::LeftButton);
  QLabel* weight = Child<QLabel>(&window, "lblWeight");
  // 2.5 kg times 2.20462 is 5.5116, shown as 5.51 lb. The wait runs the event loop while the link
  // opens again and the next poll is answered.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return weight->text() == "5.51 lb"; }, 10000))
      << weight->text().toStdString() << "; " << link->text().toStdString();
  // The file gives no line settings, so the default 9600,E,7,1 is reported.
  EXPECT_EQ(link->text(), QString("Open: serial device %1 at 9600,E,7,1.")
                              .arg(pty.slave_path().c_str()));
  EXPECT_EQ(SavedPath(file), pty.slave_path());
  testing::SavePicture(window, "kolvar_setup_test_serial_device");
  window.close();
  // The window may still be visible when close() returns, so the test waits for it to go.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
}

}  // namespace
}  // namespace kolvar::setup
