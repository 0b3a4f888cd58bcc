/*
 * Holds what the pages share: the selected controls, the changed flag and access to properties by
 * name. A new selection makes the page load itself through SelectionChanged.
 */
#include "kolvar/qt/property_page.h"

#include "kolvar/kolvar.h"
#include "pages/classic_font.h"
#include "pages/page_rules.h"

namespace kolvar {

PropertyPage::PropertyPage(const char* name, const QString& caption,
                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(name);
  setWindowTitle(caption);
  setFont(pages::ClassicFont());
}

void PropertyPage::SetSelectedControls(std::vector<Kolvar*> controls) {
  // Stored first, because SelectionChanged reads the selection. The pointers are used again when
  // the page applies, so the controls must still exist then.
  selected_ = std::move(controls);
  SelectionChanged();
}

void PropertyPage::SetChanged(bool changed) {
  const bool was = changed_;
  changed_ = changed;
  // Only a real change is signalled, and after the flag is stored.
  if (was != changed) emit ChangedChanged(changed);
}

int32_t PropertyPage::ReadNumber(Kolvar& control, const char* name) {
  return pages::ReadNumber(control, name);
}

std::string PropertyPage::ReadText(Kolvar& control, const char* name) {
  return pages::ReadText(control, name);
}

void PropertyPage::Write(Kolvar& control, const char* name, const Value& value,
                         QWidget* field) {
  try {
    SetProperty(control, name, value);
  } catch (const Error& e) {
    throw ApplyError(e, field);
  } catch (const std::exception& e) {
    throw ApplyError(Error(0, e.what()), field);
  }
}

}  // namespace kolvar
