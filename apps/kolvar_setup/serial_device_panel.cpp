/*
 * Fills an editable box with the machine's serial devices and keeps its text, the note under it
 * and the page's changed mark in step. Refresh rebuilds the list, ShowNote words what the current
 * text means, and Path turns that text into the value ApplyChanges writes to the selected
 * controls. Refresh and SelectionChanged set loading_ around the text they put in themselves, so
 * that it does not count as an edit.
 */
#include "serial_device_panel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <system_error>
#include <utility>

#include "kolvar/kolvar.h"
#include "serial_devices.h"

namespace kolvar::setup {
namespace {

// Both the first item of the list and the place holder of the empty box; Path turns these very
// words back into an empty path.
constexpr const char* kNone = "(none: the port number decides)";

QString Words(const app::SerialDevice& device, bool stable) {
  if (!stable) return QString::fromStdString(device.note);
  if (device.target.empty()) {
    return "A stable name that leads nowhere now: its device is unplugged.";
  }
  return QString(
             "A stable name, the same whatever order devices are plugged in; "
             "now %1.")
      .arg(QString::fromStdString(device.target));
}

}  // namespace

SerialDevicePanel::SerialDevicePanel(std::filesystem::path root,
                                     QWidget* parent)
    : PropertyPage("SerialDevice", "Serial device", parent),
      root_(std::move(root)) {
  // The window's own font, as the panels beside the sheet have.
  setFont(QFont());
  auto* group = new QGroupBox("Serial device");
  group->setObjectName("grpSerialDevice");
  auto* hint = new QLabel(
      "The device an RS-232 link opens, whatever the port number on the "
      "Communications page says.");
  hint->setObjectName("lblDeviceHint");
  hint->setWordWrap(true);

  path_ = new QComboBox;
  path_->setObjectName("cboDevicePath");
  // Comes before the completer and the line edit are used below: a combo box has neither until it
  // is editable.
  path_->setEditable(true);
  // A typed path is the choice itself, not a new item of the list.
  path_->setInsertPolicy(QComboBox::NoInsert);
  // Completion in a combo box ignores case by default, but /dev/ttys0 and /dev/ttyS0 are different
  // paths.
  path_->completer()->setCaseSensitivity(Qt::CaseSensitive);
  path_->lineEdit()->setPlaceholderText(kNone);
  // Long stable names are shown whole in the list, not by widening the
  // window.
  path_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  path_->setMinimumContentsLength(22);
  refresh_ = new QPushButton("Refresh");
  refresh_->setObjectName("cmdRefreshDevices");
  refresh_->setToolTip("List the serial devices again");
  note_ = new QLabel;
  note_->setObjectName("lblDeviceNote");
  note_->setWordWrap(true);
  // Room for the longest note: the window's size does not follow a
  // wrapped label's height.
  for (QLabel* label : {hint, note_}) {
    label->setMinimumHeight(label->fontMetrics().lineSpacing() * 2);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

  auto* row = new QHBoxLayout;
  row->addWidget(path_, 1);
  row->addWidget(refresh_);
  auto* inside = new QVBoxLayout(group);
  inside->addWidget(hint);
  inside->addLayout(row);
  inside->addWidget(note_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(group);

  // Comes for typing, a choice from the list and the panel's own setEditText alike; loading_ tells
  // the last from an edit.
  connect(path_, &QComboBox::editTextChanged, this, [this] {
    ShowNote();
    if (!loading_) SetChanged(true);
  });
  // Choosing none leaves the box empty, its place holder saying so.
  connect(path_, &QComboBox::activated, this, [this](int index) {
    if (index == 0) path_->setEditText({});
    ShowStart();
  });
  connect(refresh_, &QPushButton::clicked, this, &SerialDevicePanel::Refresh);
  Refresh();
}

// The text is saved first because rebuilding the list changes it, and put back at the end, so a
// typed path that is in no list survives. The note is worded again last, since the same path may
// now be listed or have gone.
void SerialDevicePanel::Refresh() {
  const QString chosen = path_->currentText();
  loading_ = true;
  path_->clear();
  path_->addItem(kNone, QString());
  const app::SerialDevices found = app::ListSerialDevices(root_);
  for (const auto* group : {&found.stable, &found.devices}) {
    for (const app::SerialDevice& device : *group) {
      const QString path = QString::fromStdString(device.path);
      path_->addItem(path, path);
      // Words needs to know which list the device came from, and comparing the list's address
      // tells it. ShowNote later reads the note back from this tool tip.
      path_->setItemData(path_->count() - 1,
                         Words(device, group == &found.stable),
                         Qt::ToolTipRole);
    }
  }
  path_->view()->setMinimumWidth(path_->view()->sizeHintForColumn(0) + 24);
  path_->setEditText(chosen);
  loading_ = false;
  ShowNote();
}

// Blanks around the path are dropped: " /dev/ttyS1 " gives /dev/ttyS1, and a box holding only
// blanks gives none.
QString SerialDevicePanel::Path() const {
  const QString text = path_->currentText().trimmed();
  return text == kNone ? QString() : text;
}

// A long path shows from its start, where the kind of name is.
void SerialDevicePanel::ShowStart() { path_->lineEdit()->setCursorPosition(0); }

void SerialDevicePanel::ShowLinkType(int32_t comm_type) {
  serial_ = comm_type == kvRS232;
  setEnabled(serial_);
  ShowNote();
}

// The first case that holds decides: the link is not serial, no path, a listed path, a path that
// exists, a path that does not.
void SerialDevicePanel::ShowNote() {
  const QString path = Path();
  if (!serial_) {
    note_->setText(
        "Not used: the link chosen on the Communications page is not "
        "RS-232.");
    return;
  }
  // The whole path, also when the box is too narrow for it.
  path_->setToolTip(
      (path.isEmpty() ? QString() : path + "\n") +
      "A device of this machine, or any path typed in; none lets the port "
      "number decide");
  if (path.isEmpty()) {
    note_->setText("None: the port number decides (port 1 is /dev/ttyS0).");
    return;
  }
  // findData gives -1 for a path not in the list, and index 0 is the entry for none, so devices
  // start at 1.
  const int listed = path_->findData(path);
  if (listed > 0) {
    note_->setText(path_->itemData(listed, Qt::ToolTipRole).toString());
    return;
  }
  // With an error code, exists gives false on a failure instead of throwing, so a path that cannot
  // be examined counts as absent.
  std::error_code ec;
  note_->setText(
      std::filesystem::exists(path.toStdString(), ec)
          ? "Not a device listed here; the link opens it as a serial device."
          : "Not on this machine now: the link cannot open it until it is.");
}

// With several controls selected the first one's path is shown, and ApplyChanges gives all of them
// the one path in the box.
void SerialDevicePanel::SelectionChanged() {
  if (SelectedControls().empty()) return;
  loading_ = true;
  path_->setEditText(QString::fromStdString(
      ReadText(*SelectedControls().front(), "DevicePath")));
  loading_ = false;
  ShowStart();
  ShowNote();
}

void SerialDevicePanel::ApplyChanges() {
  const std::string path = Path().toStdString();
  for (Kolvar* k : SelectedControls()) Write(*k, "DevicePath", path, path_);
}

}  // namespace kolvar::setup
