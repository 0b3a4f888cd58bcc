/*
 * Builds the About box from fixed twip positions without a layout manager, then corrects it for
 * the actual font. The constructor creates the widgets and FitTexts measures them; Load puts in
 * the real version text and measures again, because a longer text can need a wider box. FitTexts
 * works from the constants and the current label sizes, so repeated runs do not make the box creep
 * wider.
 */
#include "kolvar/qt/about_box.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "pages/about_text.h"
#include "pages/artwork.h"
#include "pages/classic_font.h"
#include "pages/twips.h"

namespace kolvar {
namespace {

using pages::TwipsPoint;
using pages::TwipsRect;
using pages::TwipsSize;
using pages::TwipsToPixels;

namespace about = pages::about;

// No layout sizes these labels, so each is fitted to its text here; a caller that changes the font
// or text afterwards must call adjustSize again.
QLabel* Label(QWidget* parent, const char* name, const QString& text,
              QPoint at) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(at);
  label->adjustSize();
  return label;
}

void Colour(QLabel* label, about::Colour colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText,
                   QColor(colour.red, colour.green, colour.blue));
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
  // Keeps the line one pixel high whatever 15 twips convert to; FitTexts later changes only its
  // width.
  line->setFixedHeight(1);
}

QLabel* Picture(QWidget* parent, const char* name, const QImage& image,
                QPoint at) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setPixmap(QPixmap::fromImage(image));
  // The place comes from twips but the size is the image's own in pixels, so the picture is not
  // scaled.
  label->setGeometry(QRect(at, image.size()));
  return label;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(about::kName);
  setWindowTitle(about::kCaption);
  setFont(pages::ClassicFont());
  setFixedSize(TwipsSize(about::kWidth, about::kHeight));

  Picture(this, "Image1", pages::BalancePicture({16, 15}),
          TwipsPoint(about::kImage1Left, about::kImage1Top));
  title_ = Label(this, "Label2", about::kTitle,
                 TwipsPoint(about::kTitleLeft, about::kTitleTop));
  title_->setFont(pages::ClassicFont(about::kLargePoints, true));
  title_->adjustSize();
  version_ = Label(this, "lblVersion", about::kVersionPlaceholder,
                   TwipsPoint(about::kVersionLeft, about::kVersionTop));
  version_->setFont(pages::ClassicFont(about::kLargePoints));
  version_->adjustSize();
  Colour(version_, about::kVersionColour);
  Label(this, "Label3", about::kSerialLine,
        TwipsPoint(about::kSerialLeft, about::kSerialTop));
  Label(this, "Label1", about::kTcpLine,
        TwipsPoint(about::kTcpLeft, about::kTcpTop));
  Line(this, 0, about::kLineLeft, about::kLineRight, about::kLineTops[0]);
  Picture(this, "Image2", pages::LogoPicture({26, 19}),
          TwipsPoint(about::kImage2Left, about::kImage2Top));
  for (int i = 0; i < 3; ++i) {
    QLabel* line = Label(this, "lblCompany", about::kMakerLines[i],
                         TwipsPoint(about::kMakerLeft, about::kMakerTops[i]));
    line->setProperty("Index", i);
  }
  QLabel* legal = Label(this, "lblLegalNotice", about::kLegalNotice,
                        TwipsPoint(about::kLegalLeft, about::kLegalTop));
  Colour(legal, about::kLegalColour);
  Line(this, 1, about::kLineLeft, about::kLineRight, about::kLineTops[1]);
  // A released build, so not shown.
  QLabel* prototype =
      Label(this, "lblPrototype", about::kPrototype,
            TwipsPoint(about::kPrototypeLeft, about::kPrototypeTop));
  Colour(prototype, about::kPrototypeColour);
  // Hidden explicitly, which also keeps FitTexts from counting its width.
  prototype->setVisible(false);

  close_ = new QPushButton(about::kOk, this);
  close_->setObjectName("cmdClose");
  close_->setGeometry(TwipsRect(about::kOkLeft, about::kOkTop, about::kOkWidth,
                                about::kOkHeight));
  close_->setDefault(true);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  // Comes last, since it reads the title, version and button created above.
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
  const int gap = TwipsToPixels(about::kVersionGap);
  // QRect::right() is left + width - 1, hence the + 1. The version stays at 3600 twips until the
  // title's edge plus 120 passes that.
  const int version_left = std::max(TwipsToPixels(about::kVersionLeft),
                                    title_->geometry().right() + 1 + gap);
  version_->move(version_left, version_->y());
  const int margin = TwipsToPixels(about::kWidth - about::kLineRight);
  int right = 0;
  for (const QLabel* label : findChildren<QLabel*>()) {
    // isVisibleTo answers as if the dialog were shown; isVisible would be false for every label
    // before exec, and the box would never widen.
    if (label->isVisibleTo(this)) {
      right = std::max(right, label->geometry().right() + 1);
    }
  }
  // The margin is 5295 - 5040 = 255 twips. Rounding aside, a label ending at 5300 twips gives a
  // width of 5555, while one ending at 5040 or less leaves 5295.
  const int width = std::max(TwipsToPixels(about::kWidth), right + margin);
  setFixedSize(width, TwipsToPixels(about::kHeight));
  for (QWidget* line : findChildren<QFrame*>("Line1")) {
    line->resize(width - margin - line->x(), line->height());
  }
  const QFontMetrics metrics(close_->font());
  // Measured without the caption's ampersand, which marks the shortcut and is not drawn.
  // expandedTo takes the larger of each dimension, so the button never gets smaller than 855 by
  // 300 twips.
  const QSize button =
      TwipsSize(about::kOkWidth, about::kOkHeight)
          .expandedTo({metrics.horizontalAdvance("Ok") + 2 * TwipsToPixels(120),
                       metrics.height() + TwipsToPixels(90)});
  const int button_margin =
      TwipsToPixels(about::kWidth - about::kOkLeft - about::kOkWidth);
  // The right edge stays 240 twips inside the box and the top is kept, so a larger button grows to
  // the left and downwards.
  close_->setGeometry(width - button_margin - button.width(), close_->y(),
                      button.width(), button.height());
}

void ShowAboutDialog(const QString& version_text) {
  AboutDialog dialog;
  dialog.Load(version_text);
  dialog.exec();
}

}  // namespace kolvar
