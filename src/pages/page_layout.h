// Building blocks of the pages, named as the classic pages name their
// controls. The pages are laid out by Qt's layouts from the size hints of
// their controls, which follow the font, so that any sans serif fits; only
// the arrangement (what stands beside and below what) is fixed.
#pragma once

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <array>

namespace kolvar::pages {

// A frame (group box) with a grid of its own for its controls.
QGroupBox* Frame(const char* name, const QString& caption);
QGridLayout* FrameGrid(QGroupBox* frame);
QLabel* TextLabel(const char* name, const QString& text);
// A text box as wide as chars digits of its font when chars > 0 (a port
// number), else as wide as its row lets it be, and at least the usual
// width of a text box in its font.
QLineEdit* TextBox(const char* name, const QString& text, int max_length = 0,
                   int chars = 0);
QComboBox* DropDownList(QWidget* parent, const char* name,
                        const QStringList& items);
// The width a text box needs to show chars digits whole, in its font and
// style.
int TextBoxWidth(const QLineEdit& box, int chars);
// A fixed list's items.
template <std::size_t N>
QStringList Items(const std::array<const char*, N>& items) {
  QStringList list;
  for (const char* item : items) list << item;
  return list;
}

}  // namespace kolvar::pages
