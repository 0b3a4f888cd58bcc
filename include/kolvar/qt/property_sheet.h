// The control's property sheet: its four pages in order, with OK, Cancel
// and Apply. Apply is enabled while a page is changed; applying runs each
// changed page's ApplyChanges in page order. An error that ends an apply is
// shown on the sheet (under the buttons, which stay where they are), on the
// page and at the field where it happened, and the sheet stays open. Enter
// in any field presses OK, also when the sheet is embedded in a window of
// the host's own.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QDialogButtonBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTabWidget;

namespace kolvar {

class Kolvar;
class PropertyPage;

class PropertySheet : public QDialog {
  Q_OBJECT

 public:
  // controls: the selected controls, item 0 the one the pages show.
  explicit PropertySheet(std::vector<Kolvar*> controls,
                         QWidget* parent = nullptr);

  const std::vector<PropertyPage*>& pages() const { return pages_; }
  // A page of the host's own, shown outside the tabs (beside the sheet,
  // say): it is given the same selection, its Changed enables Apply, and it
  // applies after the four pages. The host places and owns the widget.
  void AddOuterPage(PropertyPage* page);
  // Applies the changed pages; false when an error ended it (then shown).
  // When the commit fails, the pages stay changed (and Apply enabled).
  bool Apply();
  // Presses OK: applies and, without an error, closes the sheet. A host
  // that holds the sheet with fields of its own calls it on their Enter.
  void PressOk();
  // Enter or Return, alone or from the keypad.
  static bool IsEnter(const QKeyEvent& event);
  // Shows a problem of the host's own (a save that failed, say) where an
  // apply error would be; an empty text clears it.
  void ShowError(const QString& text);
  // Runs after the pages applied without error (to save the controls,
  // say); a text it returns is shown as an error, and OK then leaves the
  // sheet open.
  void SetCommit(std::function<QString()> commit) {
    commit_ = std::move(commit);
  }

 signals:
  // Every changed page was written to every selected control.
  void Applied();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateApplyButton();

  std::vector<Kolvar*> controls_;
  std::vector<PropertyPage*> pages_;
  std::vector<PropertyPage*> outer_pages_;
  QTabWidget* tabs_;
  QLabel* error_;
  QDialogButtonBox* buttons_;
  std::function<QString()> commit_;
};

}  // namespace kolvar
