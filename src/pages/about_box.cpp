/*
 * Builds the modal About window from fixed twip positions, which are turned into pixels before a
 * widget is placed. Small helpers create the labels, pictures and separator lines as children of
 * the dialog, so Qt deletes them with it. The version label is kept as a member because its text
 * arrives after construction: ShowAboutDialog constructs the dialog, loads the version text and
 * only then runs it.
 */
#include "kolvar/qt/about_box.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include "pages/artwork.h"
#include "pages/classic_font.h"
#include "pages/twips.h"

namespace kolvar {
namespace {

using pages::TwipsPoint;
using pages::TwipsRect;
using pages::TwipsSize;

// The maker's lines: this project's own.
constexpr const char* kMakerLines[] = {
    "The Kolvar project",
    "Scale communications for TQS weighing scales",
    "Built for Linux on Qt 6",
};
constexpr char kLegalNotice[] =
    "Copyright (c) the Kolvar authors. All rights reserved.";

// The label is sized to its text in the font it has at this moment. A caller that changes the font
// or the text afterwards has to call adjustSize again.
QLabel* Label(QWidget* parent, const char* name, const QString& text,
              QPoint at) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(at);
  label->adjustSize();
  return label;
}

// Changes a copy of the label's own palette, so its other colour roles stay as they were.
void Colour(QLabel* label, QColor colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

// A separator line from (left, y) to (right, y), in twips.
void Line(QWidget* parent, int index, double left, double right, double y) {
  auto* line = new QFrame(parent);
  // Both separators carry this same name; the Index property tells them apart.
  line->setObjectName("Line1");
  line->setProperty("Index", index);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setLineWidth(1);
  // For 720 to 5040 twips at height 1200 this gives x 48, y 80 and a width of 288 pixels.
  line->setGeometry(TwipsRect(left, y, right - left, 15));
  line->setFixedHeight(1);
}

// The label takes the image's own size in pixels, so the picture is shown unscaled.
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
  // Children inherit the dialog's font, so it is set before the labels measure their texts.
  setFont(pages::ClassicFont());
  // 5295 by 3090 twips come to 353 by 206 pixels.
  setFixedSize(TwipsSize(5295, 3090));

  Picture(this, "Image1", pages::BalancePicture({16, 15}),
          TwipsPoint(240, 270));
  QLabel* title =
      Label(this, "Label2", "Kolvar ActiveX Control", TwipsPoint(700, 240));
  title->setFont(pages::ClassicFont(9.75, true));
  title->adjustSize();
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

  auto* close = new QPushButton("&Ok", this);
  close->setObjectName("cmdClose");
  close->setGeometry(TwipsRect(4200, 2520, 855, 300));
  close->setDefault(true);
  // As the default button it also answers the Enter key; accept ends the exec call.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Sized again after the text changes, or a version longer than the placeholder would be cut off.
void AboutDialog::Load(const QString& version_text) {
  version_->setText(version_text);
  version_->adjustSize();
}

void ShowAboutDialog(const QString& version_text) {
  AboutDialog dialog;
  dialog.Load(version_text);
  dialog.exec();
}

}  // namespace kolvar
