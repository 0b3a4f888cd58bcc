/*
 * Shows a property value in a combo box through ListChoice, without signals, and remembers a value
 * that has no item.
 */
#include <QComboBox>
#include <QSignalBlocker>

#include "kolvar/qt/property_pages.h"
#include "pages/page_rules.h"

namespace kolvar {

void ValueList::Show(int32_t value) {
  const QSignalBlocker quiet(box_);
  pages::ListChoice choice(box_->count());
  box_->setCurrentIndex(choice.Show(value));
  // Index -1 asks for the unlisted value, or -1.
  unlisted_ = choice.Value(-1);
  box_->setPlaceholderText(QString::fromStdString(choice.Placeholder()));
}

int32_t ValueList::Value() const {
  const int index = box_->currentIndex();
  return index >= 0 ? index : unlisted_;
}

}  // namespace kolvar
