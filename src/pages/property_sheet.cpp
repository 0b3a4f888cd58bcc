#include "kolvar/qt/property_sheet.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "kolvar/qt/property_pages.h"
#include "pages/classic_font.h"

namespace kolvar {

PropertySheet::PropertySheet(std::vector<Kolvar*> controls, QWidget* parent)
    : QDialog(parent), controls_(std::move(controls)) {
  setObjectName("PropertySheet");
  setWindowTitle("Kolvar Properties");
  setFont(pages::ClassicFont());
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tabPages");
  // Every caption whole, whatever the font: the sheet widens instead.
  tabs_->setUsesScrollButtons(false);
  tabs_->setElideMode(Qt::ElideNone);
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
            if (Apply()) accept();
          });
  connect(buttons_->button(QDialogButtonBox::Cancel), &QPushButton::clicked,
          this, &QDialog::reject);
  connect(buttons_->button(QDialogButtonBox::Apply), &QPushButton::clicked,
          this, [this] { Apply(); });

  QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
  ok->setDefault(true);
  // Outside a dialog window Qt forgets the default button once focus has
  // been on a button; it is marked again when focus leaves the buttons.
  connect(
      qApp, &QApplication::focusChanged, this, [ok](QWidget*, QWidget* now) {
        ok->setDefault(now == ok || qobject_cast<QPushButton*>(now) == nullptr);
      });

  // The error line comes under the buttons, so that showing it never moves
  // them from under the pointer.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons_);
  layout->addWidget(error_);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  for (PropertyPage* page : pages_) page->SetSelectedControls(controls_);
  UpdateApplyButton();
}

void PropertySheet::AddOuterPage(PropertyPage* page) {
  outer_pages_.push_back(page);
  connect(page, &PropertyPage::ChangedChanged, this,
          &PropertySheet::UpdateApplyButton);
  page->SetSelectedControls(controls_);
  UpdateApplyButton();
}

void PropertySheet::PressOk() {
  buttons_->button(QDialogButtonBox::Ok)->click();
}

bool PropertySheet::IsEnter(const QKeyEvent& event) {
  const bool enter =
      event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers others =
      event.modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
  return enter && others == Qt::NoModifier;
}

// A focused button takes Enter itself; every other field hands it on to
// here, where it presses OK, as in a dialog, whichever button was the
// default last.
void PropertySheet::keyPressEvent(QKeyEvent* event) {
  if (IsEnter(*event)) {
    event->accept();
    PressOk();
    return;
  }
  QDialog::keyPressEvent(event);
}

void PropertySheet::UpdateApplyButton() {
  bool changed = false;
  for (const PropertyPage* page : pages_) changed = changed || page->Changed();
  for (const PropertyPage* page : outer_pages_) {
    changed = changed || page->Changed();
  }
  buttons_->button(QDialogButtonBox::Apply)->setEnabled(changed);
}

void PropertySheet::ShowError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

bool PropertySheet::Apply() {
  ShowError({});
  std::vector<PropertyPage*> in_order = pages_;
  in_order.insert(in_order.end(), outer_pages_.begin(), outer_pages_.end());
  std::vector<PropertyPage*> applied;
  for (PropertyPage* page : in_order) {
    if (!page->Changed()) continue;
    try {
      page->ApplyChanges();
    } catch (const ApplyError& e) {
      if (tabs_->indexOf(page) >= 0) tabs_->setCurrentWidget(page);
      if (e.field() != nullptr) e.field()->setFocus();
      ShowError(QString("%1: %2").arg(page->Caption(),
                                      QString::fromStdString(e.what())));
      return false;
    }
    page->SetChanged(false);
    applied.push_back(page);
  }
  if (commit_) {
    const QString failure = commit_();
    if (!failure.isEmpty()) {
      // Nothing was kept: the changes are still to be saved, and Apply
      // stays to try again.
      for (PropertyPage* page : applied) page->SetChanged(true);
      ShowError(failure);
      return false;
    }
  }
  emit Applied();
  return true;
}

}  // namespace kolvar
