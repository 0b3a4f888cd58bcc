/*
 * Creates a widget under the given parent, names it, places it and returns it; the parent owns it,
 * so the pointer is good only while the parent lives.
 */
#include "pages/page_layout.h"

namespace kolvar::pages {

QGroupBox* Frame(QWidget* parent, const char* name, const QString& caption,
                 QRect place) {
  auto* frame = new QGroupBox(caption, parent);
  frame->setObjectName(name);
  frame->setGeometry(place);
  return frame;
}

QLabel* TextLabel(QWidget* parent, const char* name, const QString& text,
                  QRect place) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(place);
  return label;
}

QLineEdit* TextBox(QWidget* parent, const char* name, const QString& text,
                   QRect place, int max_length) {
  auto* box = new QLineEdit(text, parent);
  box->setObjectName(name);
  box->setGeometry(place);
  // Zero, the default, keeps QLineEdit's own limit.
  if (max_length > 0) box->setMaxLength(max_length);
  return box;
}

QComboBox* DropDownList(QWidget* parent, const char* name,
                        const QStringList& items, QRect place) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->addItems(items);
  list->setGeometry(place);
  list->setMaxVisibleItems(items.size());
  // Adding items to an empty list selects the first one; this takes the choice back, so nothing is
  // chosen until a page loads a value.
  list->setCurrentIndex(-1);
  return list;
}

}  // namespace kolvar::pages
