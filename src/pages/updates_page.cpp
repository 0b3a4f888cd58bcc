// Updates: OpMode and SyncRate.
#include <QComboBox>
#include <QGroupBox>

#include "kolvar/kolvar.h"
#include "kolvar/qt/property_pages.h"
#include "pages/page_layout.h"

namespace kolvar {

UpdatesPage::UpdatesPage(QWidget* parent)
    : PropertyPage("Updates", "Updates", parent),
      op_mode_(pages::DropDownList(
          this, "lstOpModePP",
          {"Async", "Sync (Std-Reso)", "Sync (High-Reso)", "Sync (Metro)"},
          {})),
      sync_rate_(pages::DropDownList(
          this, "lstSyncRatePP",
          {"Fastest", "1 per sec.", "2 per sec.", "3 per sec.", "4 per sec.",
           "5 per sec.", "6 per sec.", "7 per sec.", "8 per sec.", "9 per sec.",
           "10 per sec."},
          {})) {
  setFixedSize(pages::kPageSize);
  QGroupBox* op_frame =
      pages::Frame(this, "frmNotify", "Op Mode:", {8, 8, 344, 64});
  // The lists were created on the page before the frames existed; as children of a frame they are
  // placed from its corner.
  op_mode_.box()->setParent(op_frame);
  op_mode_.box()->setGeometry(12, 24, 140, 22);
  pages::TextLabel(op_frame, "Label2", "Async: updated by method call",
                   {164, 20, 172, 16});
  pages::TextLabel(op_frame, "Label3", "Sync: updated automatically",
                   {164, 38, 172, 16});

  QGroupBox* rate_frame =
      pages::Frame(this, "Frame1", "Sync Rate:", {8, 80, 344, 60});
  sync_rate_.box()->setParent(rate_frame);
  sync_rate_.box()->setGeometry(12, 24, 140, 22);

  // Connected after the lists are filled, so that building the page does not mark it as changed.
  connect(op_mode_.box(), &QComboBox::currentIndexChanged, this,
          &UpdatesPage::OpModeClick);
  connect(sync_rate_.box(), &QComboBox::currentIndexChanged, this,
          &UpdatesPage::SyncRateClick);
}

// The rate can be chosen only outside Async mode. The list index is compared with the constant, so
// the items have to stay in the order of the mode values.
void UpdatesPage::OpModeClick() {
  SetChanged(true);
  sync_rate_.box()->setEnabled(op_mode_.box()->currentIndex() != kvAsync);
}

void UpdatesPage::SyncRateClick() { SetChanged(true); }

// Shows the first selected control's values; an empty selection changes nothing.
void UpdatesPage::SelectionChanged() {
  if (SelectedControls().empty()) return;
  Kolvar& k = *SelectedControls().front();
  // Loading runs each list's click, as the user's choice would: the rate
  // list follows the loaded mode.
  op_mode_.Show(ReadNumber(k, "OpMode"));
  // Called directly because the list sends no signal when its index stays the same, and the rate
  // list would then keep its former state.
  OpModeClick();
  sync_rate_.Show(ReadNumber(k, "SyncRate"));
  SyncRateClick();
}

// Each control gets its mode before its rate, and the rate is written even while its list is
// disabled. A failure ends the loop and leaves earlier writes in place.
void UpdatesPage::ApplyChanges() {
  for (Kolvar* k : SelectedControls()) {
    Write(*k, "OpMode", op_mode_.Value(), op_mode_.box());
    Write(*k, "SyncRate", sync_rate_.Value(), sync_rate_.box());
  }
}

}  // namespace kolvar
