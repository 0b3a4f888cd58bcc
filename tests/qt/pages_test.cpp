// The four property pages and the sheet, driven as a person would: keys
// into the lists and boxes, clicks on the buttons.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "kolvar/error.h"
#include "kolvar/kolvar.h"
#include "kolvar/qt/property_pages.h"
#include "kolvar/qt/property_sheet.h"
#include "kolvar/qt/qt_host.h"
#include "qt_test_support.h"

namespace kolvar {
namespace {

using testing::Child;
using testing::Element;

// Real key events make the box emit textEdited and obey its maximum length, where setText() would
// not emit that signal. Backspace on the selection empties the box first, so an empty text leaves
// it empty.
void TypeInto(QLineEdit* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}

// The list's item at that position, chosen with the keys.
void Choose(QComboBox* list, int index) {
  list->setFocus();
  // Home makes the start independent of the current item, even when none is selected. From item 0,
  // index 2 then takes two Down presses.
  QTest::keyClick(list, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
  // A failed ASSERT leaves only this helper, and the calling test runs on.
  ASSERT_EQ(list->currentIndex(), index);
}

// On its round indicator, as a person clicks an option.
void ClickOption(QRadioButton* option) {
  // Without a point the click would land in the widget's centre. A radio button reacts only on its
  // indicator and caption, so in a wide one with a short caption such as "Never." the centre could
  // miss.
  QTest::mouseClick(option, Qt::LeftButton, {},
                    QPoint(8, option->height() / 2));
  ASSERT_TRUE(option->isChecked());
}

// Controls in design mode, as a form designer holds them.
class Pages : public ::testing::Test {
 protected:
  Pages() : first(host), second(host) {
    // Design mode is set before either control initialises its properties.
    host.SetUserMode(false);
    first.InitProperties();
    second.InitProperties();
  }
  // The order matters: pages load their fields from the first control in the list and apply them
  // to all of it.
  std::vector<Kolvar*> Both() { return {&first, &second}; }
  // Declared before the controls that refer to it, so it is constructed first and destroyed last.
  QtHost host;
  Kolvar first;
  Kolvar second;
};

// Checks each link type twice: once loaded from a control and once picked in the list of a page
// that has no control. Both ways must show the same frame in the same place.
TEST_F(Pages, EachLinkTypeShowsOnlyItsFrameInTheClientFramesPlace) {
  struct Case {
    KV_COMMTYPE_ENUM type;
    const char* shown;
    const char* picture;
  };
  const char* frames[] = {"frmCommPort", "frmTCPClient", "frmTCPServer"};
  for (const Case& c :
       {Case{kvRS232, "frmCommPort", "comm_port_rs232"},
        Case{kvTCPClient, "frmTCPClient", "comm_port_client"},
        Case{kvTCPServer, "frmTCPServer", "comm_port_server"}}) {
    SCOPED_TRACE(c.shown);
    // Loaded from the control ...
    first.SetCommType(c.type);
    CommPortPage page;
    // Needed before any isVisible() check, because children of a hidden page always report false.
    page.show();
    page.SetSelectedControls({&first});
    // The interface type at the top left, the settings frame below it,
    // in the client frame's place, whatever the font's size.
    const QRect type = Child<QGroupBox>(&page, "frmCommType")->geometry();
    // The expected corner is computed from the page's own margins instead of fixed pixels, so it
    // holds for any style or font size.
    EXPECT_EQ(type.topLeft(),
              page.contentsRect().topLeft() +
                  QPoint(page.layout()->contentsMargins().left(),
                         page.layout()->contentsMargins().top()));
    // Read from the client frame even in the cases where that frame is hidden. The shown frame is
    // compared with this point, so all three must share one position.
    const QPoint place = Child<QGroupBox>(&page, "frmTCPClient")->pos();
    EXPECT_EQ(place.x(), type.left());
    EXPECT_GT(place.y(), type.bottom());
    for (const char* frame : frames) {
      QGroupBox* box = Child<QGroupBox>(&page, frame);
      // The comparison works both ways: the frame of the case must be visible and the other two
      // must not be.
      EXPECT_EQ(box->isVisible(), std::string(frame) == c.shown) << frame;
    }
    EXPECT_EQ(Child<QGroupBox>(&page, c.shown)->pos(), place);
    testing::SavePicture(page, c.picture);

    // ... and chosen by the user.
    CommPortPage chosen;
    chosen.show();
    // The enum value serves as the list position: kvTCPClient is item 1. With no control loaded
    // into this page, the change mark can come only from the choice.
    Choose(Child<QComboBox>(&chosen, "cmbCommType"), c.type);
    EXPECT_TRUE(chosen.Changed());
    for (const char* frame : frames) {
      EXPECT_EQ(Child<QGroupBox>(&chosen, frame)->isVisible(),
                std::string(frame) == c.shown)
          << frame;
    }
    EXPECT_EQ(Child<QGroupBox>(&chosen, c.shown)->pos(), place);
  }
}

// No control is loaded into any of these pages, so the texts in the boxes are the defaults of a
// newly made page.
TEST_F(Pages, ControlsHaveTheirCaptionsItemsTextsAndLimits) {
  CommPortPage page;
  EXPECT_EQ(page.Caption(), "Commmunications");
  QComboBox* type = Child<QComboBox>(&page, "cmbCommType");
  // Stops the test if the count is off, since the item checks below rely on these positions.
  ASSERT_EQ(type->count(), 3);
  EXPECT_EQ(type->itemText(0), "RS-232 TQS");
  EXPECT_EQ(type->itemText(1), "Ethernet TCP/TQS (Client)");
  EXPECT_EQ(type->itemText(2), "Ethernet TCP/TQS (Server)");
  struct Frame {
    const char* name;
    const char* caption;
  };
  for (const Frame& f : {Frame{"frmCommType", "Interface Type"},
                         Frame{"frmCommPort", "COM Settings"},
                         Frame{"frmTCPClient", "TCP (Client) Settings"},
                         Frame{"frmTCPServer", "TCP (Server) Settings"}}) {
    EXPECT_EQ(Child<QGroupBox>(&page, f.name)->title(), f.caption);
  }
  struct Label {
    const char* name;
    const char* text;
  };
  for (const Label& l :
       {Label{"lblPort", "Port"}, Label{"lblSettings", "Settings"},
        Label{"lblRemoteHost", "Remote Host"},
        Label{"lblRemotePort", "Remote Port"},
        Label{"lblLocalPort", "Local Port"}}) {
    EXPECT_EQ(Child<QLabel>(&page, l.name)->text(), l.text);
  }
  struct Box {
    const char* name;
    const char* text;
    int max_length;
  };
  // 32767 is the default maximum of a QLineEdit, so three of the boxes have no tighter limit of
  // their own. The two port boxes take five characters, enough for 65535, though the length alone
  // would also let 99999 in.
  for (const Box& b :
       {Box{"txtCommPort", "", 32767},
        Box{"txtCommSettings", "9600,E,7,1", 32767},
        Box{"txtRemoteHost", "", 32767}, Box{"txtRemotePort", "10001", 5},
        Box{"txtLocalPort", "10001", 5}}) {
    QLineEdit* box = Child<QLineEdit>(&page, b.name);
    EXPECT_EQ(box->text(), b.text) << b.name;
    EXPECT_EQ(box->maxLength(), b.max_length) << b.name;
  }
  EXPECT_EQ(Child<QLineEdit>(&page, "txtRemoteHost")->toolTip(),
            "Host IP 'address' or DNS 'name'");
  QLineEdit* port = Child<QLineEdit>(&page, "txtRemotePort");
  // Seven digits are typed into a box of five: the old text is cleared first, then 1 to 5 go in
  // and the 6 and 7 are dropped.
  TypeInto(port, "1234567");
  EXPECT_EQ(port->text(), "12345");

  UpdatesPage updates;
  updates.show();
  EXPECT_EQ(updates.Caption(), "Updates");
  EXPECT_EQ(Child<QGroupBox>(&updates, "frmNotify")->title(), "Op Mode:");
  EXPECT_EQ(Child<QGroupBox>(&updates, "Frame1")->title(), "Sync Rate:");
  EXPECT_EQ(Child<QLabel>(&updates, "Label2")->text(),
            "Async: updated by method call");
  EXPECT_EQ(Child<QLabel>(&updates, "Label3")->text(),
            "Sync: updated automatically");
  QComboBox* modes = Child<QComboBox>(&updates, "lstOpModePP");
  const QStringList mode_items = {"Async", "Sync (Std-Reso)",
                                  "Sync (High-Reso)", "Sync (Metro)"};
  ASSERT_EQ(modes->count(), mode_items.size());
  for (int i = 0; i < modes->count(); ++i) {
    EXPECT_EQ(modes->itemText(i), mode_items[i]);
  }
  QComboBox* rates = Child<QComboBox>(&updates, "lstSyncRatePP");
  // Item 0 is the fastest rate and item n means n per second, up to 10, which makes 11 items.
  ASSERT_EQ(rates->count(), 11);
  EXPECT_EQ(rates->itemText(0), "Fastest");
  EXPECT_EQ(rates->itemText(1), "1 per sec.");
  EXPECT_EQ(rates->itemText(10), "10 per sec.");
  // The labels stand to the right of the list, Label2 above Label3.
  EXPECT_GT(Child<QLabel>(&updates, "Label2")->x(), modes->geometry().right());
  EXPECT_LT(Child<QLabel>(&updates, "Label2")->y(),
            Child<QLabel>(&updates, "Label3")->y());
  EXPECT_GT(Child<QGroupBox>(&updates, "Frame1")->y(),
            Child<QGroupBox>(&updates, "frmNotify")->geometry().bottom());

  WtNotifyPage wt;
  wt.show();
  EXPECT_EQ(wt.Caption(), "Wt Notify");
  EXPECT_EQ(Child<QGroupBox>(&wt, "frmNotify")->title(),
            "Notify the application of a 'weight' event:");
  const char* wt_captions[] = {
      "Never.", "Every time a weight is received from the scale.",
      "Only when the weight value changes."};
  StatNotifyPage stat;
  // This page is never shown, so only its texts are compared; the vertical order of the buttons is
  // checked on the weight page, which is.
  EXPECT_EQ(stat.Caption(), "Status Notify");
  EXPECT_EQ(Child<QGroupBox>(&stat, "frmNotify")->title(),
            "Notify the application of a 'status' event:");
  const char* stat_captions[] = {
      "Never.", "Every time a status is received from the scale.",
      "Only when the status value changes."};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Element<QRadioButton>(&wt, "optWtNotify", i)->text(),
              wt_captions[i]);
    EXPECT_EQ(Element<QRadioButton>(&stat, "optStatNotify", i)->text(),
              stat_captions[i]);
    // The first button has none above it, so the order is compared from index 1 on.
    if (i > 0) {
      EXPECT_GT(Element<QRadioButton>(&wt, "optWtNotify", i)->y(),
                Element<QRadioButton>(&wt, "optWtNotify", i - 1)->y());
    }
  }
}

// Loading counts as a change, so a sheet can copy the first control's values to the others without
// an edit. Tests that look for a user's change must therefore clear the mark with
// SetChanged(false) after loading.
TEST_F(Pages, LoadingMarksEveryPageChangedWithoutAnEdit) {
  std::unique_ptr<PropertyPage> pages[] = {
      std::make_unique<CommPortPage>(), std::make_unique<WtNotifyPage>(),
      std::make_unique<StatNotifyPage>(), std::make_unique<UpdatesPage>()};
  for (auto& page : pages) {
    SCOPED_TRACE(page->objectName().toStdString());
    EXPECT_FALSE(page->Changed());
    page->SetSelectedControls({&first});
    EXPECT_TRUE(page->Changed());
  }
}

TEST_F(Pages, CommPortShowsTheFirstControlAndAppliesEveryFieldToAll) {
  first.SetCommType(kvTCPClient);
  first.SetCommPort(4);
  first.SetSettings("19200,N,8,1");
  first.SetRemoteHost("scale.example");
  first.SetRemotePort(4001);
  first.SetLocalPort(4002);
  // The second control gets a different link type and none of the other values, so finding the
  // first one's values in it later proves that Apply wrote them.
  second.SetCommType(kvTCPServer);
  CommPortPage page;
  page.show();
  page.SetSelectedControls(Both());
  EXPECT_EQ(Child<QComboBox>(&page, "cmbCommType")->currentIndex(), 1);
  EXPECT_EQ(Child<QLineEdit>(&page, "txtCommPort")->text(), "4");
  EXPECT_EQ(Child<QLineEdit>(&page, "txtCommSettings")->text(), "19200,N,8,1");
  EXPECT_EQ(Child<QLineEdit>(&page, "txtRemoteHost")->text(), "scale.example");
  EXPECT_EQ(Child<QLineEdit>(&page, "txtRemotePort")->text(), "4001");
  EXPECT_EQ(Child<QLineEdit>(&page, "txtLocalPort")->text(), "4002");

  // The serial link chosen: the TCP fields are written all the same.
  Choose(Child<QComboBox>(&page, "cmbCommType"), 0);
  TypeInto(Child<QLineEdit>(&page, "txtCommPort"), "2");
  TypeInto(Child<QLineEdit>(&page, "txtCommSettings"), "4800,O,7,2");
  // Writes all six fields to both controls: the three just edited and the three still as loaded
  // from the first.
  page.ApplyChanges();
  for (Kolvar* k : Both()) {
    EXPECT_EQ(k->CommType(), kvRS232);
    EXPECT_EQ(k->CommPort(), 2);
    EXPECT_EQ(k->Settings(), "4800,O,7,2");
    EXPECT_EQ(k->RemoteHost(), "scale.example");
    EXPECT_EQ(k->RemotePort(), 4001);
    EXPECT_EQ(k->LocalPort(), 4002);
  }
}

// Fields are applied in a fixed order and the first bad one stops everything after it. In the
// "12,5" row four fields are written, so Settings and RemoteHost are new while RemotePort is not
// 7.
TEST_F(Pages, ATextThatDoesNotConvertEndsTheApplyAtItsField) {
  struct Case {
    const char* box;
    const char* text;
    int32_t number;
    // The fields written before it: CommType, CommPort, Settings,
    // RemoteHost, RemotePort.
    int written;
  };
  for (const Case& c :
       {Case{"txtCommPort", "abc", 13, 1}, Case{"txtCommPort", "", 13, 1},
        Case{"txtCommPort", "40000", 6, 1}, Case{"txtCommPort", "0", 8002, 1},
        Case{"txtRemotePort", "12,5", 13, 4},
        Case{"txtLocalPort", "1.5", 13, 5}}) {
    SCOPED_TRACE(std::string(c.box) + " " + c.text);
    // The controls outlive each pass of the loop and the previous case has written to the first
    // one, so both are reset before the next.
    first.InitProperties();
    second.InitProperties();
    first.SetCommType(kvTCPClient);
    first.SetRemoteHost("before");
    second.SetCommType(kvTCPClient);
    second.SetRemoteHost("second");
    CommPortPage page;
    page.show();
    page.SetSelectedControls(Both());
    // Every field gets a new valid value that differs from what the controls hold, so each one
    // shows whether it was written.
    Choose(Child<QComboBox>(&page, "cmbCommType"), kvTCPServer);
    TypeInto(Child<QLineEdit>(&page, "txtCommSettings"), "2400,N,8,1");
    TypeInto(Child<QLineEdit>(&page, "txtRemoteHost"), "after");
    TypeInto(Child<QLineEdit>(&page, "txtRemotePort"), "7");
    TypeInto(Child<QLineEdit>(&page, "txtLocalPort"), "8");
    QLineEdit* bad = Child<QLineEdit>(&page, c.box);
    // Typed last because the bad box may be one filled just above: in the txtRemotePort row it
    // replaces the 7.
    TypeInto(bad, c.text);
    try {
      page.ApplyChanges();
      ADD_FAILURE() << "applied";
    } catch (const ApplyError& e) {
      EXPECT_EQ(e.number(), c.number) << e.what();
      // The error carries the box itself, which is what lets a sheet put the focus on it.
      EXPECT_EQ(e.field(), bad);
    }
    // True in each case, because CommType comes first and a list choice needs no conversion.
    EXPECT_EQ(first.CommType(), kvTCPServer);
    // Compares two truths, so it fails both when a field is missing that should be written and
    // when one is written after the error.
    EXPECT_EQ(first.Settings() == "2400,N,8,1", c.written >= 3);
    EXPECT_EQ(first.RemoteHost() == "after", c.written >= 4);
    EXPECT_EQ(first.RemotePort() == 7, c.written >= 5);
    // LocalPort comes last and is never reached with a good value: either an earlier field has
    // failed or this one does. It keeps the 0 it has after the reset.
    EXPECT_EQ(first.LocalPort(), 0);
    // The controls after the current one are not written.
    EXPECT_EQ(second.CommType(), kvTCPClient);
    EXPECT_EQ(second.RemoteHost(), "second");
  }
}

TEST_F(Pages, AsyncDisablesTheSyncRateListWhichStillShowsAndApplies) {
  first.SetOpMode(kvAsync);
  first.SetSyncRate(kvSync5PerSec);
  UpdatesPage page;
  page.show();
  page.SetSelectedControls(Both());
  QComboBox* modes = Child<QComboBox>(&page, "lstOpModePP");
  QComboBox* rates = Child<QComboBox>(&page, "lstSyncRatePP");
  EXPECT_EQ(modes->currentText(), "Async");
  EXPECT_FALSE(rates->isEnabled());
  EXPECT_EQ(rates->currentText(), "5 per sec.");
  testing::SavePicture(page, "updates_async");
  // Changed after the page was loaded, so the second control differs from the page in both values
  // and Apply has to overwrite them. The page applies what it shows, including the rate in the
  // disabled list.
  second.SetSyncRate(kvSync9PerSec);
  second.SetOpMode(kvSyncMetro);
  page.ApplyChanges();
  for (Kolvar* k : Both()) {
    EXPECT_EQ(k->OpMode(), kvAsync);
    EXPECT_EQ(k->SyncRate(), kvSync5PerSec);
  }
}

TEST_F(Pages, ChoosingAModeEnablesOrDisablesTheRateAndMarksTheChange) {
  UpdatesPage page;
  page.show();
  page.SetSelectedControls({&first});
  // Loading has already set the mark. Clearing it here and before the later choices makes each
  // Changed() check answer for one choice only.
  page.SetChanged(false);
  QComboBox* rates = Child<QComboBox>(&page, "lstSyncRatePP");
  Choose(Child<QComboBox>(&page, "lstOpModePP"), kvSyncMetro);
  EXPECT_TRUE(rates->isEnabled());
  EXPECT_TRUE(page.Changed());
  page.SetChanged(false);
  Choose(Child<QComboBox>(&page, "lstOpModePP"), kvAsync);
  EXPECT_FALSE(rates->isEnabled());
  EXPECT_TRUE(page.Changed());
  // Leaves Async before a rate is chosen, because a disabled list takes no key input.
  Choose(Child<QComboBox>(&page, "lstOpModePP"), kvSyncHighReso);
  page.SetChanged(false);
  Choose(rates, kvSync3PerSec);
  EXPECT_TRUE(page.Changed());
  testing::SavePicture(page, "updates_sync");
  page.ApplyChanges();
  EXPECT_EQ(first.OpMode(), kvSyncHighReso);
  EXPECT_EQ(first.SyncRate(), kvSync3PerSec);
}

// Runs the same checks on both notification pages. Each case supplies a maker for the page, a
// setter as a member pointer, and a getter that casts the control's value to a plain integer.
TEST_F(Pages, NotifyPagesShowTheFirstControlAndApplyToAll) {
  struct Case {
    const char* array;
    std::function<std::unique_ptr<NotifyPage>()> make;
    void (Kolvar::*set)(int32_t);
    int32_t (*get)(Kolvar&);
    const char* picture;
  };
  const Case cases[] = {
      {"optWtNotify", [] { return std::make_unique<WtNotifyPage>(); },
       &Kolvar::SetWtNotification,
       [](Kolvar& k) { return static_cast<int32_t>(k.WtNotification()); },
       "wt_notify"},
      {"optStatNotify", [] { return std::make_unique<StatNotifyPage>(); },
       &Kolvar::SetStatusNotification,
       [](Kolvar& k) { return static_cast<int32_t>(k.StatusNotification()); },
       "stat_notify"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.array);
    (first.*c.set)(1);
    (second.*c.set)(0);
    // The controls hold 1 and 0 at this point, so a checked button 1 proves that the page reads
    // the first of them.
    auto page = c.make();
    page->show();
    page->SetSelectedControls(Both());
    EXPECT_TRUE(Element<QRadioButton>(page.get(), c.array, 1)->isChecked());
    testing::SavePicture(*page, c.picture);
    // Applied without any click: the loaded 1 is copied to the second control.
    page->ApplyChanges();
    EXPECT_EQ(c.get(first), 1);
    EXPECT_EQ(c.get(second), 1);

    page->SetChanged(false);
    ClickOption(Element<QRadioButton>(page.get(), c.array, 0));
    EXPECT_TRUE(page->Changed());
    page->ApplyChanges();
    EXPECT_EQ(c.get(first), 0);
    EXPECT_EQ(c.get(second), 0);

    // With no button selected (a new page, or a stored value that has no
    // button), Apply writes 2.
    for (const int32_t stored : {-1, 3}) {
      (first.*c.set)(stored);
      (second.*c.set)(0);
      // A new page for each stored value, so no button can still be checked from an earlier load.
      auto loaded = c.make();
      loaded->SetSelectedControls(Both());
      for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(
            Element<QRadioButton>(loaded.get(), c.array, i)->isChecked());
      }
      loaded->ApplyChanges();
      // The stored -1 or 3 is replaced by 2. The list pages differ here: they write a value
      // without an item back as it was.
      EXPECT_EQ(c.get(first), 2);
      EXPECT_EQ(c.get(second), 2);
    }
    (first.*c.set)(0);
    auto fresh = c.make();
    // With nothing selected, Apply has no control to write to. The first control keeps its 0, as
    // the later load shows by checking button 0.
    fresh->SetSelectedControls({});
    fresh->ApplyChanges();
    fresh->SetSelectedControls({&first});
    QRadioButton* none = Element<QRadioButton>(fresh.get(), c.array, 0);
    EXPECT_TRUE(none->isChecked());
  }
}

TEST_F(Pages, ListsShowAValueWithoutAnItemAsNoItemAndKeepIt) {
  // These values lie past the last items: modes end at 3, rates at 10 and link types at 2.
  first.SetOpMode(4);
  first.SetSyncRate(11);
  first.SetCommType(5);
  second.SetOpMode(kvSyncMetro);
  UpdatesPage updates;
  updates.show();
  updates.SetSelectedControls(Both());
  QComboBox* modes = Child<QComboBox>(&updates, "lstOpModePP");
  // An index of -1 means no current item. The value appears in the placeholder text instead, so
  // the user still sees the 4.
  EXPECT_EQ(modes->currentIndex(), -1);
  EXPECT_EQ(modes->placeholderText(), "4: not in the list");
  EXPECT_EQ(Child<QComboBox>(&updates, "lstSyncRatePP")->placeholderText(),
            "11: not in the list");
  testing::SavePicture(updates, "updates_unlisted");
  // Writes the stored numbers and not the list's -1, so the second control goes from kvSyncMetro
  // to 4.
  updates.ApplyChanges();
  EXPECT_EQ(second.OpMode(), 4);
  EXPECT_EQ(second.SyncRate(), 11);

  CommPortPage comm;
  comm.show();
  comm.SetSelectedControls({&first});
  // No frame belongs to link type 5, so all three stay hidden.
  for (const char* frame : {"frmCommPort", "frmTCPClient", "frmTCPServer"}) {
    EXPECT_FALSE(Child<QGroupBox>(&comm, frame)->isVisible()) << frame;
  }
  comm.ApplyChanges();
  EXPECT_EQ(first.CommType(), 5);
  // Choosing an item replaces the value.
  Choose(Child<QComboBox>(&comm, "cmbCommType"), kvTCPClient);
  comm.ApplyChanges();
  EXPECT_EQ(first.CommType(), kvTCPClient);
}

// Follows one sheet through load, Apply, an edit and Cancel, with Apply enabled exactly while some
// page is marked changed.
TEST_F(Pages, SheetHoldsTheFourPagesAndApplyFollowsChanged) {
  first.SetWtNotification(kvEveryWeight);
  PropertySheet sheet(Both());
  sheet.show();
  QTabWidget* tabs = Child<QTabWidget>(&sheet, "tabPages");
  ASSERT_EQ(tabs->count(), 4);
  const char* names[] = {"CommPort", "WtNotify", "StatNotify", "Updates"};
  const char* captions[] = {"Commmunications", "Wt Notify", "Status Notify",
                            "Updates"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tabs->widget(i)->objectName(), names[i]);
    EXPECT_EQ(tabs->tabText(i), captions[i]);
  }
  testing::SavePicture(sheet, "property_sheet");
  QPushButton* apply = Child<QPushButton>(&sheet, "cmdApply");
  EXPECT_TRUE(apply->isEnabled()) << "loading marks the pages changed";
  QTest::mouseClick(apply, Qt::LeftButton);
  EXPECT_FALSE(apply->isEnabled());
  // No field was edited, yet the second control now has the first one's setting, because loading
  // had marked the page changed.
  EXPECT_EQ(second.WtNotification(), kvEveryWeight);
  // Brings the weight page to the front, since its buttons are hidden behind another tab until
  // then.
  tabs->setCurrentIndex(1);
  ClickOption(Element<QRadioButton>(&sheet, "optWtNotify", 2));
  EXPECT_TRUE(apply->isEnabled());
  QTest::mouseClick(Child<QPushButton>(&sheet, "cmdCancel"), Qt::LeftButton);
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  // Option 2 was checked on the page but never applied, so the control still holds the value from
  // before.
  EXPECT_EQ(first.WtNotification(), kvEveryWeight) << "cancel applies nothing";
}

TEST_F(Pages, SheetShowsAnApplyErrorAtItsFieldAndStaysOpen) {
  PropertySheet sheet({&first});
  sheet.show();
  QLineEdit* port = Child<QLineEdit>(&sheet, "txtRemotePort");
  // Shows the client frame, which holds the remote port box; a hidden box could be neither typed
  // into nor given the focus.
  Choose(Child<QComboBox>(&sheet, "cmbCommType"), kvTCPClient);
  TypeInto(port, "x1");
  QTest::mouseClick(Child<QPushButton>(&sheet, "cmdOk"), Qt::LeftButton);
  EXPECT_TRUE(sheet.isVisible());
  QLabel* error = Child<QLabel>(&sheet, "lblApplyError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_TRUE(error->text().contains("Remote Port"))
      << error->text().toStdString();
  EXPECT_TRUE(error->text().contains("whole number"));
  // The failed OK leaves the focus in the faulty box, ready for the correction that follows.
  EXPECT_EQ(sheet.focusWidget(), port);
  testing::SavePicture(sheet, "property_sheet_error");
  // A good value lets the second OK pass, which closes the sheet and hides the error label.
  TypeInto(port, "4001");
  QTest::mouseClick(Child<QPushButton>(&sheet, "cmdOk"), Qt::LeftButton);
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_FALSE(error->isVisible());
  EXPECT_EQ(first.RemotePort(), 4001);
}

// A page of a host's own, beside the sheet, that may refuse its value.
class BesidePage : public PropertyPage {
 public:
  BesidePage() : PropertyPage("Beside", "Beside", nullptr) {
    field = new QLineEdit(this);
    // textEdited fires for typed text only, so setting the text from code would not mark the page
    // changed.
    connect(field, &QLineEdit::textEdited, this, [this] { SetChanged(true); });
  }
  // Only counts the loads. It does not mark the page changed, so unlike the four built-in pages
  // this one starts with nothing to apply.
  void SelectionChanged() override { ++loaded; }
  void ApplyChanges() override {
    // The refusal throws before the counter moves, so applied counts successful applies only. The
    // error names the field that should get the focus.
    if (refuse) {
      throw ApplyError(Error(error_number::kInvalidPropertyValue, "refused"),
                       field);
    }
    ++applied;
  }
  QLineEdit* field;
  bool refuse = false;
  int loaded = 0;
  int applied = 0;
};

TEST_F(Pages, SheetAppliesAPageBesideItAfterItsOwnAndShowsItsError) {
  PropertySheet sheet({&first});
  BesidePage beside;
  sheet.AddOuterPage(&beside);
  sheet.show();
  beside.show();
  int commits = 0;
  // The callback counts its calls, which shows that the sheet commits once per successful apply
  // and not after a refused one.
  sheet.SetCommit([&] {
    ++commits;
    return QString();
  });
  EXPECT_EQ(beside.loaded, 1) << "given the sheet's selection";
  EXPECT_EQ(beside.SelectedControls(), std::vector<Kolvar*>{&first});
  QPushButton* apply = Child<QPushButton>(&sheet, "cmdApply");
  // The built-in pages are marked changed by loading, so this click applies them and makes the
  // first commit, while the page beside stays unapplied.
  QTest::mouseClick(apply, Qt::LeftButton);
  EXPECT_EQ(beside.applied, 0) << "unchanged, so not applied";
  EXPECT_FALSE(apply->isEnabled());

  QTest::keyClicks(beside.field, "x");
  EXPECT_TRUE(apply->isEnabled()) << "its Changed enables Apply";
  QTabWidget* tabs = Child<QTabWidget>(&sheet, "tabPages");
  // Moves away from the first tab, so an unwanted tab switch on the error would show in the index
  // check.
  tabs->setCurrentIndex(2);
  beside.refuse = true;
  QTest::mouseClick(Child<QPushButton>(&sheet, "cmdOk"), Qt::LeftButton);
  EXPECT_TRUE(sheet.isVisible());
  // The message puts the page's caption before the error text, which tells the user where to look
  // when the page is outside the sheet.
  EXPECT_EQ(Child<QLabel>(&sheet, "lblApplyError")->text(), "Beside: refused");
  EXPECT_EQ(tabs->currentIndex(), 2) << "no tab of its own to turn to";
  EXPECT_EQ(beside.focusWidget(), beside.field) << "focus at its field";
  EXPECT_EQ(commits, 1) << "only the first apply committed";
  // The refused page is still marked changed, so Apply stays available for another try.
  EXPECT_TRUE(apply->isEnabled());

  beside.refuse = false;
  QTest::mouseClick(Child<QPushButton>(&sheet, "cmdOk"), Qt::LeftButton);
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_EQ(beside.applied, 1);
  // The second OK applies the page beside and commits again, which brings the count from 1 to 2.
  EXPECT_EQ(commits, 2);
}

}  // namespace
}  // namespace kolvar
