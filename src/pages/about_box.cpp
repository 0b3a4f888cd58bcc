#include "kolvar/qt/about_box.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "pages/artwork.h"
#include "pages/classic_font.h"
#include "pages/twips.h"

namespace kolvar {
namespace {

using pages::TwipsPoint;
using pages::TwipsRect;
using pages::TwipsSize;
using pages::TwipsToPixels;

// The maker's lines: this project's own.
constexpr const char* kMakerLines[] = {
    "The Kolvar project",
    "Scale communications for TQS weighing scales",
    "Built for Linux on Qt 6",
};
constexpr char kLegalNotice[] =
    "Copyright (c) the Kolvar authors. All rights reserved.";

QLabel* Label(QWidget* parent, const char* name, const QString& text,
              QPoint at) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(at);
  label->adjustSize();
  return label;
}

void Colour(QLabel* label, QColor colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

// A separator line from (left, y) to (right, y), in twips.
void Line(QWidget* parent, int index, double left, double right, double y) {
  auto* line = new QFrame(parent);
  line->setObjectName("Line1");
  line->setProperty("Index", index);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setLineWidth(1);
  line->setGeometry(TwipsRect(left, y, right - left, 15));
  line->setFixedHeight(1);
}

QLabel* Picture(QWidget* parent, const char* name, const QImage& image,
                QPoint at) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setPixmap(QPixmap::fromImage(image));
  label->setGeometry(QRect(at, image.size()));
  return label;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About Kolvar");
  setFont(pages::ClassicFont());
  setFixedSize(TwipsSize(5295, 3090));

  Picture(this, "Image1", pages::BalancePicture({16, 15}),
          TwipsPoint(240, 270));
  title_ =
      Label(this, "Label2", "Kolvar ActiveX Control", TwipsPoint(700, 240));
  title_->setFont(pages::ClassicFont(9.75, true));
  title_->adjustSize();
  version_ = Label(this, "lblVersion", "ver", TwipsPoint(3600, 240));
  version_->setFont(pages::ClassicFont(9.75));
  version_->adjustSize();
  Colour(version_, QColor(128, 0, 0));
  Label(this, "Label3", "RS-232 Serial Communications (TQS-Std)",
        TwipsPoint(705, 600));
  Label(this, "Label1", "Ethernet Communications (TCP/TQS-Std)",
        TwipsPoint(705, 840));
  Line(this, 0, 720, 5040, 1200);
  Picture(this, "Image2", pages::LogoPicture({26, 19}), TwipsPoint(180, 1350));
  const double company_tops[] = {1320, 1560, 1800};
  for (int i = 0; i < 3; ++i) {
    QLabel* line = Label(this, "lblCompany", kMakerLines[i],
                         TwipsPoint(705, company_tops[i]));
    line->setProperty("Index", i);
  }
  QLabel* legal =
      Label(this, "lblLegalNotice", kLegalNotice, TwipsPoint(705, 2115));
  Colour(legal, QColor(0, 0, 128));
  Line(this, 1, 720, 5040, 2400);
  // A released build, so not shown.
  QLabel* prototype = Label(this, "lblPrototype", "Non-released prototype/demo",
                            TwipsPoint(720, 2520));
  Colour(prototype, QColor(192, 0, 192));
  prototype->setVisible(false);

  close_ = new QPushButton("&Ok", this);
  close_->setObjectName("cmdClose");
  close_->setGeometry(TwipsRect(4200, 2520, 855, 300));
  close_->setDefault(true);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  FitTexts();
}

void AboutDialog::Load(const QString& version_text) {
  version_->setText(version_text);
  version_->adjustSize();
  FitTexts();
}

// In the font the box was drawn for, nothing moves. A wider one keeps the
// version clear of the title, and widens the box to the longest line with
// the margin the lines keep on the right; the lines and the button follow
// the right edge. The button grows to hold its text.
void AboutDialog::FitTexts() {
  const int gap = TwipsToPixels(120);
  const int version_left =
      std::max(TwipsToPixels(3600), title_->geometry().right() + 1 + gap);
  version_->move(version_left, version_->y());
  const int margin = TwipsToPixels(5295 - 5040);
  int right = 0;
  for (const QLabel* label : findChildren<QLabel*>()) {
    if (label->isVisibleTo(this)) {
      right = std::max(right, label->geometry().right() + 1);
    }
  }
  const int width = std::max(TwipsToPixels(5295), right + margin);
  setFixedSize(width, TwipsToPixels(3090));
  for (QWidget* line : findChildren<QFrame*>("Line1")) {
    line->resize(width - margin - line->x(), line->height());
  }
  const QFontMetrics metrics(close_->font());
  const QSize button = TwipsSize(855, 300).expandedTo(
      {metrics.horizontalAdvance("Ok") + 2 * TwipsToPixels(120),
       metrics.height() + TwipsToPixels(90)});
  const int button_margin = TwipsToPixels(5295 - 4200 - 855);
  close_->setGeometry(width - button_margin - button.width(), close_->y(),
                      button.width(), button.height());
}

void ShowAboutDialog(const QString& version_text) {
  AboutDialog dialog;
  dialog.Load(version_text);
  dialog.exec();
}

}  // namespace kolvar
