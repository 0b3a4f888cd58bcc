// A property page of the control, as a Qt widget: the page services of a
// property sheet (the selected controls, item 0 being the one shown; the
// Changed flag; SelectionChanged and ApplyChanges).
#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "kolvar/automation.h"
#include "kolvar/error.h"

namespace kolvar {

class Kolvar;

// An error that ended ApplyChanges, with the field it ended at.
class ApplyError : public Error {
 public:
  ApplyError(const Error& cause, QWidget* field)
      : Error(cause.number(), cause.what()), field_(field) {}
  QWidget* field() const { return field_; }

 private:
  QWidget* field_;
};

class PropertyPage : public QWidget {
  Q_OBJECT

 public:
  // Sets the selection and raises SelectionChanged.
  void SetSelectedControls(std::vector<Kolvar*> controls);
  const std::vector<Kolvar*>& SelectedControls() const { return selected_; }

  bool Changed() const { return changed_; }
  void SetChanged(bool changed);
  // The page's caption in the sheet.
  QString Caption() const { return windowTitle(); }

  // Loads the page from SelectedControls item 0.
  virtual void SelectionChanged() = 0;
  // Writes the page to every selected control, in the order of the
  // selection; throws ApplyError at the first field that fails, leaving
  // the fields and controls after it unwritten.
  virtual void ApplyChanges() = 0;

 signals:
  void ChangedChanged(bool changed);

 protected:
  PropertyPage(const char* name, const QString& caption, QWidget* parent);

  // A property of a selected control by name, as a whole number (the
  // enumerations and ports).
  static int32_t ReadNumber(Kolvar& control, const char* name);
  static std::string ReadText(Kolvar& control, const char* name);
  // Through the control's public setter; a failure becomes an ApplyError at
  // field.
  static void Write(Kolvar& control, const char* name, const Value& value,
                    QWidget* field);

 private:
  std::vector<Kolvar*> selected_;
  bool changed_ = false;
};

}  // namespace kolvar
