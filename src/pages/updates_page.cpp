// Updates: OpMode and SyncRate.
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "kolvar/kolvar.h"
#include "kolvar/qt/property_pages.h"
#include "pages/page_layout.h"

namespace kolvar {

UpdatesPage::UpdatesPage(QWidget* parent)
    : PropertyPage("Updates", "Updates", parent),
      op_mode_(pages::DropDownList(
          this, "lstOpModePP",
          {"Async", "Sync (Std-Reso)", "Sync (High-Reso)", "Sync (Metro)"})),
      sync_rate_(pages::DropDownList(
          this, "lstSyncRatePP",
          {"Fastest", "1 per sec.", "2 per sec.", "3 per sec.", "4 per sec.",
           "5 per sec.", "6 per sec.", "7 per sec.", "8 per sec.", "9 per sec.",
           "10 per sec."})) {
  // The two lists are as wide as each other, so that they line up.
  const int list_width = std::max(op_mode_.box()->sizeHint().width(),
                                  sync_rate_.box()->sizeHint().width());
  QGroupBox* op_frame = pages::Frame("frmNotify", "Op Mode:");
  auto* labels = new QVBoxLayout;
  labels->setSpacing(0);
  labels->addWidget(
      pages::TextLabel("Label2", "Async: updated by method call"));
  labels->addWidget(pages::TextLabel("Label3", "Sync: updated automatically"));
  auto* op_row = new QHBoxLayout(op_frame);
  op_row->addWidget(op_mode_.box(), 0, Qt::AlignTop);
  op_row->addSpacing(op_row->spacing());
  op_row->addLayout(labels, 1);

  QGroupBox* rate_frame = pages::Frame("Frame1", "Sync Rate:");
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
  sync_rate_.box()->setEnabled(op_mode_.box()->currentIndex() != kvAsync);
}

void UpdatesPage::SyncRateClick() { SetChanged(true); }

void UpdatesPage::SelectionChanged() {
  if (SelectedControls().empty()) return;
  Kolvar& k = *SelectedControls().front();
  // Loading runs each list's click, as the user's choice would: the rate
  // list follows the loaded mode.
  op_mode_.Show(ReadNumber(k, "OpMode"));
  OpModeClick();
  sync_rate_.Show(ReadNumber(k, "SyncRate"));
  SyncRateClick();
}

void UpdatesPage::ApplyChanges() {
  for (Kolvar* k : SelectedControls()) {
    Write(*k, "OpMode", op_mode_.Value(), op_mode_.box());
    Write(*k, "SyncRate", sync_rate_.Value(), sync_rate_.box());
  }
}

}  // namespace kolvar
