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

namespace kolvar {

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
    option->setObjectName(array);
    option->setProperty("Index", i);
    buttons->addWidget(option);
    group_->addButton(option, i);
    options_[i] = option;
    connect(option, &QRadioButton::toggled, this, [this](bool on) {
      if (on) OptionClick();
    });
  }
  auto* page = new QVBoxLayout(this);
  page->addWidget(frame);
  page->addStretch(1);
}

void NotifyPage::OptionClick() { SetChanged(true); }

void NotifyPage::SelectionChanged() {
  if (SelectedControls().empty()) return;
  const int32_t value = ReadNumber(*SelectedControls().front(), property_);
  {
    const QSignalBlocker quiet(group_);
    // A value without a button leaves every button clear.
    group_->setExclusive(false);
    for (QRadioButton* option : options_) {
      const QSignalBlocker quiet_option(option);
      option->setChecked(false);
    }
    group_->setExclusive(true);
    if (value >= 0 && value < 3) {
      const QSignalBlocker quiet_option(options_[value]);
      options_[value]->setChecked(true);
    }
  }
  // As a click on the button would.
  OptionClick();
}

void NotifyPage::ApplyChanges() {
  const int32_t value = options_[0]->isChecked()   ? 0
                        : options_[1]->isChecked() ? 1
                                                   : 2;
  for (Kolvar* k : SelectedControls()) {
    Write(*k, property_, value, group_->checkedButton());
  }
}

WtNotifyPage::WtNotifyPage(QWidget* parent)
    : NotifyPage("WtNotify", "Wt Notify", "WtNotification", "optWtNotify",
                 "Notify the application of a 'weight' event:",
                 {"Never.", "Every time a weight is received from the scale.",
                  "Only when the weight value changes."},
                 parent) {}

StatNotifyPage::StatNotifyPage(QWidget* parent)
    : NotifyPage("StatNotify", "Status Notify", "StatusNotification",
                 "optStatNotify", "Notify the application of a 'status' event:",
                 {"Never.", "Every time a status is received from the scale.",
                  "Only when the status value changes."},
                 parent) {}

}  // namespace kolvar
