// frmAbout: its controls where the layout puts them (twips at 15 to a
// pixel), their fonts and colours, and AboutBox on the Qt host.
#include "kolvar/qt/about_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "kolvar/qt/qt_host.h"
#include "qt_test_support.h"

namespace kolvar {
namespace {

using testing::Child;
using testing::Element;

// The dialog is never shown here, so the places and sizes checked are those it already has once it
// is constructed. In the table an index of 0 or more picks one element of a control array, which
// tells the two Line1 and the three lblCompany entries apart.
TEST(AboutBox, ControlsStandWhereTheLayoutPutsThem) {
  AboutDialog about;
  // QFontInfo names the font that really draws the text, while font() alone would return the one
  // asked for. The layout's places hold for two families, so with another font the test skips
  // rather than fails.
  const QString family = QFontInfo(about.font()).family();
  if (family != "MS Sans Serif" && family != "Liberation Sans") {
    GTEST_SKIP() << "drawn in " << family.toStdString()
                 << ": the places are those of the classic widths, and the "
                    "fit test checks the texts in other fonts";
  }
  EXPECT_EQ(about.objectName(), "frmAbout");
  EXPECT_EQ(about.windowTitle(), "About Kolvar");
  EXPECT_EQ(about.size(), QSize(353, 206));
  struct Place {
    const char* name;
    int index;  // -1: not an array
    QPoint at;
  };
  const Place places[] = {
      {"Image1", -1, {16, 18}},          {"Label2", -1, {47, 16}},
      {"lblVersion", -1, {240, 16}},     {"Label3", -1, {47, 40}},
      {"Label1", -1, {47, 56}},          {"Line1", 0, {48, 80}},
      {"Image2", -1, {12, 90}},          {"lblCompany", 0, {47, 88}},
      {"lblCompany", 1, {47, 104}},      {"lblCompany", 2, {47, 120}},
      {"lblLegalNotice", -1, {47, 141}}, {"Line1", 1, {48, 160}},
      {"lblPrototype", -1, {48, 168}},   {"cmdClose", -1, {280, 168}},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    // Both lookups ask for a plain QWidget, so labels, lines and the button go through the same
    // position check.
    QWidget* w = p.index < 0 ? Child<QWidget>(&about, p.name)
                             : Element<QWidget>(&about, p.name, p.index);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pos(), p.at);
  }
  EXPECT_EQ(Element<QWidget>(&about, "Line1", 0)->width(), 288);
  EXPECT_EQ(Child<QWidget>(&about, "cmdClose")->size(), QSize(57, 20));
  EXPECT_EQ(Child<QLabel>(&about, "Image1")->pixmap().size(), QSize(16, 15));
  EXPECT_EQ(Child<QLabel>(&about, "Image2")->pixmap().size(), QSize(26, 19));
}

TEST(AboutBox, TextsFontsAndColoursAreTheLayouts) {
  AboutDialog about;
  struct Text {
    const char* name;
    const char* text;
  };
  for (const Text& t :
       {Text{"Label2", "Kolvar ActiveX Control"}, Text{"lblVersion", "ver"},
        Text{"Label3", "RS-232 Serial Communications (TQS-Std)"},
        Text{"Label1", "Ethernet Communications (TCP/TQS-Std)"},
        Text{"lblPrototype", "Non-released prototype/demo"}}) {
    EXPECT_EQ(Child<QLabel>(&about, t.name)->text(), t.text);
  }
  // text() returns the ampersand that marks the shortcut letter, so the expected string includes
  // it.
  EXPECT_EQ(Child<QPushButton>(&about, "cmdClose")->text(), "&Ok");
  // isVisible() would be false for every child of a dialog that is not shown. isVisibleTo() asks
  // whether the label would appear once the dialog does, so it detects a label that is itself
  // hidden.
  EXPECT_FALSE(Child<QLabel>(&about, "lblPrototype")->isVisibleTo(&about));

  const QFont title = Child<QLabel>(&about, "Label2")->font();
  // family() returns the requested name even where that font is not installed. The family actually
  // used is checked separately through QFontInfo.
  EXPECT_EQ(title.family(), "MS Sans Serif");
  // The size is fractional, so it is read with pointSizeF(); pointSize() gives only an integer.
  EXPECT_DOUBLE_EQ(title.pointSizeF(), 9.75);
  EXPECT_TRUE(title.bold());
  const QFont version = Child<QLabel>(&about, "lblVersion")->font();
  EXPECT_DOUBLE_EQ(version.pointSizeF(), 9.75);
  EXPECT_FALSE(version.bold());
  // Where MS Sans Serif is absent, the free stand-in draws it, or the
  // sans serif this run leaves.
  const QString drawn_with = QFontInfo(title).family();
  if (testing::ExpectedFamily().isEmpty()) {
    EXPECT_TRUE(drawn_with == "MS Sans Serif" ||
                drawn_with == "Liberation Sans")
        << drawn_with.toStdString();
  } else {
    EXPECT_EQ(drawn_with, testing::ExpectedFamily());
  }

  // WindowText is the palette role a QLabel draws its text with, so this reads the colour of the
  // text and not of the background.
  auto colour = [&](const char* name) {
    return Child<QLabel>(&about, name)->palette().color(QPalette::WindowText);
  };
  EXPECT_EQ(colour("lblVersion"), QColor(128, 0, 0));
  EXPECT_EQ(colour("lblLegalNotice"), QColor(0, 0, 128));
  EXPECT_EQ(colour("lblPrototype"), QColor(192, 0, 192));
}

// Runs check on the modal dialog that the next AboutBox shows, then closes
// it with its button.
void OnNextModal(std::function<void(QWidget&)> check) {
  // Must be queued before AboutBox is called, because that call does not return until the dialog
  // closes. The zero timer fires inside the dialog's own event loop. The lambda copies check,
  // since the parameter is gone by then.
  QTimer::singleShot(0, [check] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr) << "no modal dialog";
    check(*modal);
    QPushButton* close = Child<QPushButton>(modal, "cmdClose");
    ASSERT_NE(close, nullptr);
    // Ends the modal loop so that AboutBox returns. A failed ASSERT inside check leaves only
    // check, so the click still happens.
    QTest::mouseClick(close, Qt::LeftButton);
  });
}

TEST(AboutBox, EachCallShowsAFreshDialogWithTheVersionText) {
  QtHost host;
  Kolvar k(host);
  k.InitProperties();
  const Version v = ControlVersion();
  const QString expected =
      QString("(%1.%2.%3)").arg(v.major).arg(v.minor).arg(v.revision);

  // A QPointer turns null when its widget is destroyed, which lets the test ask about the dialog
  // after AboutBox has returned.
  QPointer<QWidget> first;
  OnNextModal([&](QWidget& dialog) {
    first = &dialog;
    EXPECT_EQ(dialog.objectName(), "frmAbout");
    EXPECT_FALSE(dialog.parentWidget()) << "no owner form";
    QLabel* version = Child<QLabel>(&dialog, "lblVersion");
    EXPECT_EQ(version->text(), expected);
    testing::SavePicture(dialog, "about_box");
    // If the second call reused this dialog, the altered text would still be there and the second
    // comparison would fail.
    version->setText("changed in the first dialog");
  });
  k.AboutBox();
  EXPECT_TRUE(first.isNull()) << "released when the modal display ended";

  // The expectations in the callback count only if it ran, and this flag proves that it did.
  bool second_seen = false;
  OnNextModal([&](QWidget& dialog) {
    second_seen = true;
    EXPECT_EQ(Child<QLabel>(&dialog, "lblVersion")->text(), expected);
  });
  k.AboutBox();
  EXPECT_TRUE(second_seen);
}

TEST(AboutBox, StaysAnErrorOnAHostWithoutWindows) {
  PosixHost host;
  Kolvar k(host);
  k.InitProperties();
  try {
    k.AboutBox();
    // Reached only if AboutBox returns normally; the expected path leaves through the exception.
    ADD_FAILURE() << "shown";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), error_number::kNotSupportedByHost);
  }
}

}  // namespace
}  // namespace kolvar
