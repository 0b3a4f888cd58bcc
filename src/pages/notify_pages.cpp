// WtNotify and StatNotify: when a weight and when a status raise the
// control's event.
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "kolvar/kolvar.h"
#include "kolvar/qt/property_pages.h"
#include "pages/page_layout.h"
#include "pages/page_rules.h"

namespace kolvar {

// The frame is made without a parent; adding it to the page's layout at the end gives it this
// widget as its parent. The caller passes what sets one notify page apart from the other.
NotifyPage::NotifyPage(const char* name, const QString& caption,
                       const char* property, const char* array,
                       const QString& frame_caption,
                       const std::array<QString, 3>& captions, QWidget* parent)
    : PropertyPage(name, caption, parent),
      property_(property),
      group_(new QButtonGroup(this)) {
  QGroupBox* frame = pages::Frame("frmNotify", frame_caption);
  auto* buttons = new QVBoxLayout(frame);
  for (int i = 0; i < 3; ++i) {
    auto* option = new QRadioButton(captions[i], frame);
    // The three buttons share one object name, and Index tells them apart. The same number is the
    // button's id in the group and its place in options_, so the index that NotifyButton returns
    // fits options_ directly.
    option->setObjectName(array);
    option->setProperty("Index", i);
    buttons->addWidget(option);
    group_->addButton(option, i);
    options_[i] = option;
    connect(option, &QRadioButton::toggled, this, [this](bool on) {
      // One choice toggles two buttons, the old one off and the new one on; only the second
      // counts, so a choice is handled once.
      if (on) OptionClick();
    });
  }
  auto* page = new QVBoxLayout(this);
  page->addWidget(frame);
  page->addStretch(1);
}

void NotifyPage::OptionClick() { SetChanged(true); }

void NotifyPage::SelectionChanged() {
  // With nothing selected the buttons and the changed mark stay as they are. Otherwise only the
  // first control's value is shown, though ApplyChanges writes to every selected one.
  if (SelectedControls().empty()) return;
  const int32_t value = ReadNumber(*SelectedControls().front(), property_);
  {
    const QSignalBlocker quiet(group_);
    // A value without a button leaves every button clear.
    group_->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, so exclusivity is off while the
    // buttons are cleared. The blockers keep toggled quiet, which leaves the one OptionClick below
    // to mark the page.
    for (QRadioButton* option : options_) {
      const QSignalBlocker quiet_option(option);
      option->setChecked(false);
    }
    group_->setExclusive(true);
    if (const int button = pages::NotifyButton(value); button >= 0) {
      const QSignalBlocker quiet_option(options_[button]);
      options_[button]->setChecked(true);
    }
  }
  // As a click on the button would.
  OptionClick();
}

void NotifyPage::ApplyChanges() {
  // With no button checked this is 2, so a loaded 7, which checks nothing, is written as 2.
  const int32_t value =
      pages::NotifyValue({options_[0]->isChecked(), options_[1]->isChecked(),
                          options_[2]->isChecked()});
  try {
    pages::ApplyNotify(SelectedControls(), property_, value);
  } catch (const pages::FieldError& e) {
    // A notify page has a single field, so the error's field number is not needed. The checked
    // button is null when none is checked, and the sheet tests for that before it sets the focus.
    throw ApplyError(e, group_->checkedButton());
  }
}

namespace {

std::array<QString, 3> Options(const pages::NotifyText& text) {
  return {text.options[0], text.options[1], text.options[2]};
}

}  // namespace

WtNotifyPage::WtNotifyPage(QWidget* parent)
    : NotifyPage(pages::kWtNotify.page.name, pages::kWtNotify.page.caption,
                 pages::kWtNotify.property, pages::kWtNotify.array,
                 pages::kWtNotify.frame, Options(pages::kWtNotify), parent) {}

StatNotifyPage::StatNotifyPage(QWidget* parent)
    : NotifyPage(pages::kStatNotify.page.name, pages::kStatNotify.page.caption,
                 pages::kStatNotify.property, pages::kStatNotify.array,
                 pages::kStatNotify.frame, Options(pages::kStatNotify),
                 parent) {}

}  // namespace kolvar
