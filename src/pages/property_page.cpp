/*
 * Carries what the pages have in common: the selected controls, the changed mark, and access to
 * properties by name. Handing over a selection makes the page load itself; when changes are
 * applied, the page sends its values through Write, which ties a failure to the field it came
 * from.
 */
#include "kolvar/qt/property_page.h"

#include <type_traits>
#include <variant>

#include "pages/classic_font.h"

namespace kolvar {

PropertyPage::PropertyPage(const char* name, const QString& caption,
                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(name);
  setWindowTitle(caption);
  setFont(pages::ClassicFont());
}

// The selection is stored first because SelectionChanged reads it.
void PropertyPage::SetSelectedControls(std::vector<Kolvar*> controls) {
  selected_ = std::move(controls);
  SelectionChanged();
}

// Emits only when the mark really flips, so repeated calls while a page loads cost one signal at
// most.
void PropertyPage::SetChanged(bool changed) {
  const bool was = changed_;
  changed_ = changed;
  if (was != changed) emit ChangedChanged(changed);
}

int32_t PropertyPage::ReadNumber(Kolvar& control, const char* name) {
  const Value value = GetProperty(control, name);
  return std::visit(
      [name](const auto& v) -> int32_t {
        using T = std::decay_t<decltype(v)>;
        // The choice is made at compile time for each type a Value can hold, since returning a
        // text as a number would not compile.
        if constexpr (std::is_same_v<T, int16_t> ||
                      std::is_same_v<T, int32_t>) {
          return v;
        } else {
          throw Error(
              error_number::kTypeMismatch,
              std::string("Property ") + name + " is not a whole number");
        }
      },
      value);
}

std::string PropertyPage::ReadText(Kolvar& control, const char* name) {
  const Value value = GetProperty(control, name);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  throw Error(error_number::kTypeMismatch,
              std::string("Property ") + name + " is not a text");
}

void PropertyPage::Write(Kolvar& control, const char* name, const Value& value,
                         QWidget* field) {
  try {
    SetProperty(control, name, value);
  } catch (const Error& e) {
    // Error is caught first, so its number survives; other exceptions get number 0.
    throw ApplyError(e, field);
  } catch (const std::exception& e) {
    throw ApplyError(Error(0, e.what()), field);
  }
}

}  // namespace kolvar
