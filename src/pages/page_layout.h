// Building blocks of the pages: controls at fixed places, in pixels, named
// as the classic pages name them.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QSize>
#include <QStringList>

namespace kolvar::pages {

// Every page has the same size, so the sheet does not jump between them.
inline constexpr QSize kPageSize{360, 168};

QGroupBox* Frame(QWidget* parent, const char* name, const QString& caption,
                 QRect place);
QLabel* TextLabel(QWidget* parent, const char* name, const QString& text,
                  QRect place);
QLineEdit* TextBox(QWidget* parent, const char* name, const QString& text,
                   QRect place, int max_length = 0);
QComboBox* DropDownList(QWidget* parent, const char* name,
                        const QStringList& items, QRect place);

}  // namespace kolvar::pages
