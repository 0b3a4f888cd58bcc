#include "pages/page_layout.h"

#include <QStyle>
#include <QStyleOptionFrame>

namespace kolvar::pages {

QGroupBox* Frame(const char* name, const QString& caption) {
  auto* frame = new QGroupBox(caption);
  frame->setObjectName(name);
  return frame;
}

QGridLayout* FrameGrid(QGroupBox* frame) {
  auto* grid = new QGridLayout(frame);
  // The boxes take the room the labels leave.
  grid->setColumnStretch(1, 1);
  return grid;
}

QLabel* TextLabel(const char* name, const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  return label;
}

namespace {

// A text box for a number of a few digits: as wide as those digits in its
// font of the moment, so a wider font widens it.
class DigitsBox : public QLineEdit {
 public:
  DigitsBox(const QString& text, int chars) : QLineEdit(text), chars_(chars) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    return {TextBoxWidth(*this, chars_), QLineEdit::sizeHint().height()};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  int chars_;
};

// A text box for a name or a settings text: never narrower than the
// style's usual box in its font, however little room its row has.
class WideBox : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  QSize minimumSizeHint() const override {
    return {sizeHint().width(), QLineEdit::minimumSizeHint().height()};
  }
};

}  // namespace

int TextBoxWidth(const QLineEdit& box, int chars) {
  const QFontMetrics metrics(box.font());
  QStyleOptionFrame option;
  option.initFrom(&box);
  option.lineWidth =
      box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box);
  const QMargins margins = box.textMargins();
  // QLineEdit keeps 2 pixels a side inside its frame, and the cursor
  // needs one beside the last digit.
  const int text = metrics.horizontalAdvance(QString(chars, '0')) + 2 * 2 +
                   margins.left() + margins.right() + 1;
  return box.style()
      ->sizeFromContents(QStyle::CT_LineEdit, &option,
                         QSize(text, metrics.height()), &box)
      .width();
}

QLineEdit* TextBox(const char* name, const QString& text, int max_length,
                   int chars) {
  QLineEdit* box = chars > 0
                       ? static_cast<QLineEdit*>(new DigitsBox(text, chars))
                       : new WideBox(text);
  box->setObjectName(name);
  if (max_length > 0) box->setMaxLength(max_length);
  return box;
}

QComboBox* DropDownList(QWidget* parent, const char* name,
                        const QStringList& items) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->addItems(items);
  list->setMaxVisibleItems(items.size());
  list->setCurrentIndex(-1);
  // As wide as its longest item, whatever the font.
  list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return list;
}

}  // namespace kolvar::pages
