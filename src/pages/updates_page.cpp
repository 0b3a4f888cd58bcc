// Updates: OpMode and SyncRate.
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "kolvar/kolvar.h"
#include "kolvar/qt/property_pages.h"
#include "pages/page_layout.h"
#include "pages/page_rules.h"

namespace kolvar {

// Both lists are filled here, before any signal is connected, so building the page does not mark
// it changed. They start as children of the page and move into their frames with the rows below.
UpdatesPage::UpdatesPage(QWidget* parent)
    : PropertyPage(pages::kUpdatesPage.name, pages::kUpdatesPage.caption,
                   parent),
      op_mode_(pages::DropDownList(this, "lstOpModePP",
                                   pages::Items(pages::kOpModeItems))),
      sync_rate_(pages::DropDownList(this, "lstSyncRatePP",
                                     pages::Items(pages::kSyncRateItems))) {
  // The two lists are as wide as each other, so that they line up.
  const int list_width = std::max(op_mode_.box()->sizeHint().width(),
                                  sync_rate_.box()->sizeHint().width());
  QGroupBox* op_frame = pages::Frame("frmNotify", pages::kOpModeFrame);
  auto* labels = new QVBoxLayout;
  labels->setSpacing(0);
  labels->addWidget(pages::TextLabel("Label2", pages::kAsyncLabel));
  labels->addWidget(pages::TextLabel("Label3", pages::kSyncLabel));
  auto* op_row = new QHBoxLayout(op_frame);
  // Kept at the top, the list stands beside the first label instead of being centred against both.
  op_row->addWidget(op_mode_.box(), 0, Qt::AlignTop);
  op_row->addSpacing(op_row->spacing());
  op_row->addLayout(labels, 1);

  QGroupBox* rate_frame = pages::Frame("Frame1", pages::kSyncRateFrame);
  auto* rate_row = new QHBoxLayout(rate_frame);
  rate_row->addWidget(sync_rate_.box());
  rate_row->addStretch(1);

  auto* page = new QVBoxLayout(this);
  page->addWidget(op_frame);
  page->addWidget(rate_frame);
  page->addStretch(1);
  for (QComboBox* list : {op_mode_.box(), sync_rate_.box()}) {
    list->setMinimumWidth(list_width);
  }

  connect(op_mode_.box(), &QComboBox::currentIndexChanged, this,
          &UpdatesPage::OpModeClick);
  connect(sync_rate_.box(), &QComboBox::currentIndexChanged, this,
          &UpdatesPage::SyncRateClick);
}

void UpdatesPage::OpModeClick() {
  SetChanged(true);
  // The rate list is only disabled, never cleared, so its rate is still there when the mode
  // changes back, and is written in every mode.
  sync_rate_.box()->setEnabled(
      pages::SyncRateEnabled(op_mode_.box()->currentIndex()));
}

void UpdatesPage::SyncRateClick() { SetChanged(true); }

void UpdatesPage::SelectionChanged() {
  // Without a selection the lists keep what they show and the page is not marked.
  if (SelectedControls().empty()) return;
  Kolvar& k = *SelectedControls().front();
  // Loading runs each list's click, as the user's choice would: the rate
  // list follows the loaded mode.
  op_mode_.Show(ReadNumber(k, "OpMode"));
  // Show blocks the box's signals, so the click has to be called by hand. This also sets the rate
  // list's state when the mode's index stays the same and no signal would come anyway.
  OpModeClick();
  sync_rate_.Show(ReadNumber(k, "SyncRate"));
  SyncRateClick();
}

void UpdatesPage::ApplyChanges() {
  try {
    // Value gives the selected item's position, or the loaded value if that had no item: a mode of
    // 9 selects nothing and is written back as 9.
    pages::ApplyUpdates(SelectedControls(), op_mode_.Value(),
                        sync_rate_.Value());
  } catch (const pages::FieldError& e) {
    // ApplyUpdates reports just two fields, so an error not at the mode is at the rate.
    throw ApplyError(e, e.field() == pages::kOpModeField ? op_mode_.box()
                                                         : sync_rate_.box());
  }
}

}  // namespace kolvar
