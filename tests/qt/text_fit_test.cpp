// The pages, the sheet and the About box in the font the machine draws
// them in: every text shows whole in its control, no control crosses its
// frame or a neighbour, and the sheet's tabs show every caption without
// scrolling. CTest runs this suite once more with DejaVu Sans alone on the
// machine (Liberation Sans missing), so the layout is known to fit more
// than one family.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "kolvar/kolvar.h"
#include "kolvar/qt/about_box.h"
#include "kolvar/qt/property_pages.h"
#include "kolvar/qt/property_sheet.h"
#include "kolvar/qt/qt_host.h"
#include "qt_test_support.h"

namespace kolvar {
namespace {

std::string Name(const QWidget* w) {
  return (w->metaObject()->className() + QString(" ") + w->objectName())
      .toStdString();
}

// A label's text as drawn: without the access key's ampersand.
QString Drawn(QString text) {
  return text.remove(QRegularExpression("&(?!&)"));
}

void ExpectTextFits(const QWidget& w) {
  const QFontMetrics metrics(w.font());
  if (const auto* label = qobject_cast<const QLabel*>(&w)) {
    if (label->text().isEmpty() || label->wordWrap()) return;
    EXPECT_GE(label->width(), metrics.horizontalAdvance(Drawn(label->text())))
        << Name(&w) << " cuts \"" << label->text().toStdString() << "\"";
    EXPECT_GE(label->height(), metrics.height()) << Name(&w);
  } else if (const auto* push = qobject_cast<const QPushButton*>(&w)) {
    // The text and a few pixels of the button's edge a side (the style's
    // wider hint is a habit of its own, not the text's need).
    EXPECT_GE(push->width(), metrics.horizontalAdvance(Drawn(push->text())) + 8)
        << Name(&w);
    EXPECT_GE(push->height(), metrics.height() + 4) << Name(&w);
  } else if (const auto* box = qobject_cast<const QLineEdit*>(&w)) {
    EXPECT_GE(box->width(), metrics.horizontalAdvance(box->text()) + 8)
        << Name(&w) << " cuts \"" << box->text().toStdString() << "\"";
    EXPECT_GE(box->width(), box->minimumSizeHint().width()) << Name(&w);
    EXPECT_GE(box->height(), box->minimumSizeHint().height()) << Name(&w);
  } else if (qobject_cast<const QAbstractButton*>(&w) != nullptr ||
             qobject_cast<const QComboBox*>(&w) != nullptr) {
    // Their size hints hold the whole text (a list's: its longest item).
    EXPECT_GE(w.width(), w.sizeHint().width()) << Name(&w);
    EXPECT_GE(w.height(), w.minimumSizeHint().height()) << Name(&w);
  } else if (const auto* frame = qobject_cast<const QGroupBox*>(&w)) {
    // Its caption, and the frame's corners beside it.
    EXPECT_GE(frame->width(), metrics.horizontalAdvance(frame->title()) + 8)
        << Name(&w) << " cuts \"" << frame->title().toStdString() << "\"";
    EXPECT_GE(frame->width(), frame->minimumSizeHint().width()) << Name(&w);
  }
}

// Each shown control keeps inside its parent (inside a frame: inside the
// frame's line, below its caption) and off its shown neighbours.
void ExpectPlacesFit(const QWidget& parent) {
  const QRect inside = qobject_cast<const QGroupBox*>(&parent) != nullptr
                           ? parent.contentsRect()
                           : parent.rect();
  QList<const QWidget*> shown;
  for (const QObject* child : parent.children()) {
    const auto* w = qobject_cast<const QWidget*>(child);
    if (w == nullptr || w->isWindow() || !w->isVisibleTo(&parent)) continue;
    EXPECT_TRUE(inside.contains(w->geometry()))
        << Name(w) << " crosses the edge of " << Name(&parent);
    for (const QWidget* other : shown) {
      EXPECT_FALSE(w->geometry().intersects(other->geometry()))
          << Name(w) << " overlaps " << Name(other);
    }
    shown.push_back(w);
  }
}

void ExpectFits(const QWidget& root) {
  ExpectTextFits(root);
  ExpectPlacesFit(root);
  for (const QWidget* w : root.findChildren<const QWidget*>()) {
    if (!w->isVisibleTo(&root)) continue;
    ExpectTextFits(*w);
    ExpectPlacesFit(*w);
  }
}

void ExpectTheFamily(const QWidget& w) {
  const QString expected = testing::ExpectedFamily();
  if (!expected.isEmpty()) {
    EXPECT_EQ(QFontInfo(w.font()).family(), expected) << Name(&w);
  }
}

class Fit : public ::testing::Test {
 protected:
  Fit() : control(host) {
    host.SetUserMode(false);
    control.InitProperties();
  }
  QtHost host;
  Kolvar control;
};

TEST_F(Fit, EveryPageShowsItsTextsWhole) {
  std::unique_ptr<PropertyPage> pages[] = {
      std::make_unique<CommPortPage>(), std::make_unique<WtNotifyPage>(),
      std::make_unique<StatNotifyPage>(), std::make_unique<UpdatesPage>()};
  for (auto& page : pages) {
    SCOPED_TRACE(page->objectName().toStdString());
    ExpectTheFamily(*page);
    page->SetSelectedControls({&control});
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ExpectFits(*page);
  }
}

TEST_F(Fit, EachLinkTypesFrameFitsThePage) {
  for (const KV_COMMTYPE_ENUM type : {kvRS232, kvTCPClient, kvTCPServer}) {
    SCOPED_TRACE(type);
    control.SetCommType(type);
    CommPortPage page;
    page.SetSelectedControls({&control});
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ExpectFits(page);
  }
}

TEST_F(Fit, TheSheetShowsEveryTabWholeWithoutScrolling) {
  PropertySheet sheet({&control});
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  ExpectTheFamily(sheet);
  QTabWidget* tabs = testing::Child<QTabWidget>(&sheet, "tabPages");
  QTabBar* bar = tabs->tabBar();
  // As wide as every tab at its natural width: no caption is cut short.
  EXPECT_GE(bar->width(), bar->sizeHint().width());
  const QFontMetrics metrics(bar->font());
  for (int i = 0; i < tabs->count(); ++i) {
    SCOPED_TRACE(tabs->tabText(i).toStdString());
    EXPECT_GT(bar->tabRect(i).width(),
              metrics.horizontalAdvance(Drawn(tabs->tabText(i))))
        << "the caption is cut";
    EXPECT_TRUE(bar->rect().contains(bar->tabRect(i)))
        << "the tab is out of sight";
    tabs->setCurrentIndex(i);
    QTest::qWait(0);
    ExpectFits(sheet);
  }
  for (const QToolButton* scroll : bar->findChildren<QToolButton*>()) {
    EXPECT_FALSE(scroll->isVisible()) << "the tabs scroll";
  }
  testing::SavePicture(sheet, "fit_property_sheet");
}

TEST_F(Fit, TheAboutBoxShowsItsTextsWhole) {
  AboutDialog about;
  about.Load("(10.20.300)");
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  ExpectTheFamily(about);
  ExpectFits(about);
  testing::SavePicture(about, "fit_about_box");
}

}  // namespace
}  // namespace kolvar
