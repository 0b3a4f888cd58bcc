/*
 * Puts a property value into a combo box as the index of its entry; a value with no entry clears
 * the selection and stays in unlisted_, so Value() still returns it.
 */
#include <QComboBox>
#include <QSignalBlocker>

#include "kolvar/qt/property_pages.h"

namespace kolvar {

void ValueList::Show(int32_t value) {
  const QSignalBlocker quiet(box_);
  if (value >= 0 && value < box_->count()) {
    unlisted_ = -1;
    box_->setCurrentIndex(value);
    box_->setPlaceholderText(QString());
  } else {
    unlisted_ = value;
    box_->setCurrentIndex(-1);
    box_->setPlaceholderText(QString("%1: not in the list").arg(value));
  }
}

int32_t ValueList::Value() const {
  const int index = box_->currentIndex();
  return index >= 0 ? index : unlisted_;
}

}  // namespace kolvar
