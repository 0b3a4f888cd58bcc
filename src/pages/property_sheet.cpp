/*
 * Shows the property pages as tabs and applies their changes to the selected controls. Each page
 * reports when its changed mark flips, and the Apply button follows from all marks together. Ok
 * and Apply run the same Apply method, which goes through the changed pages, then the optional
 * commit step, and announces success with a signal.
 */
#include "kolvar/qt/property_sheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "kolvar/qt/property_pages.h"
#include "pages/classic_font.h"

namespace kolvar {

PropertySheet::PropertySheet(std::vector<Kolvar*> controls, QWidget* parent)
    : QDialog(parent) {
  setObjectName("PropertySheet");
  setWindowTitle("Kolvar Properties");
  setFont(pages::ClassicFont());
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tabPages");
  // Created without a parent; addTab hands them to the tab widget. The order here is both the
  // order of the tabs and the order of applying.
  pages_ = {new CommPortPage, new WtNotifyPage, new StatNotifyPage,
            new UpdatesPage};
  for (PropertyPage* page : pages_) {
    tabs_->addTab(page, page->Caption());
    connect(page, &PropertyPage::ChangedChanged, this,
            &PropertySheet::UpdateApplyButton);
  }

  error_ = new QLabel(this);
  error_->setObjectName("lblApplyError");
  error_->setWordWrap(true);
  QPalette palette = error_->palette();
  palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
  error_->setPalette(palette);
  error_->hide();

  buttons_ = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply,
      this);
  buttons_->setObjectName("buttons");
  buttons_->button(QDialogButtonBox::Ok)->setObjectName("cmdOk");
  buttons_->button(QDialogButtonBox::Cancel)->setObjectName("cmdCancel");
  buttons_->button(QDialogButtonBox::Apply)->setObjectName("cmdApply");
  connect(buttons_->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
          [this] {
            // The sheet stays open when something could not be applied, so the error can be read.
            if (Apply()) accept();
          });
  connect(buttons_->button(QDialogButtonBox::Cancel), &QPushButton::clicked,
          this, &QDialog::reject);
  connect(buttons_->button(QDialogButtonBox::Apply), &QPushButton::clicked,
          this, [this] { Apply(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(error_);
  layout->addWidget(buttons_);
  // Ties the window to its layout's size, so it grows when the error text appears and shrinks when
  // it is hidden.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  for (PropertyPage* page : pages_) page->SetSelectedControls(controls);
  // With no control selected no page sends a signal, so the button is set once here.
  UpdateApplyButton();
}

void PropertySheet::UpdateApplyButton() {
  bool changed = false;
  for (const PropertyPage* page : pages_) changed = changed || page->Changed();
  buttons_->button(QDialogButtonBox::Apply)->setEnabled(changed);
}

void PropertySheet::ShowError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

// Stops at the first page that fails. Pages before it stay applied with their marks cleared, so
// the next try skips them unless they were changed again.
bool PropertySheet::Apply() {
  ShowError({});
  for (PropertyPage* page : pages_) {
    if (!page->Changed()) continue;
    try {
      page->ApplyChanges();
    } catch (const ApplyError& e) {
      // The page is brought to the front first, so that the field receiving the focus is visible.
      tabs_->setCurrentWidget(page);
      if (e.field() != nullptr) e.field()->setFocus();
      ShowError(QString("%1: %2").arg(page->Caption(),
                                      QString::fromStdString(e.what())));
      return false;
    }
    page->SetChanged(false);
  }
  // Runs after all pages succeeded, also when none had changed; an empty text means success.
  if (commit_) {
    const QString failure = commit_();
    if (!failure.isEmpty()) {
      ShowError(failure);
      return false;
    }
  }
  emit Applied();
  return true;
}

}  // namespace kolvar
