/*
 * Loads the files into controls, puts a property sheet over them beside a column of extras, and
 * turns each commit of the sheet into saved files. The sheet works on the control objects that
 * controls_ owns; SaveAll writes them out, and only when it reports no failure is the live view,
 * if there is one, started again with the first control. Closing is put off while the live view is
 * busy and taken up again when it has stopped.
 */
#include "setup_window.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "kolvar/qt/property_pages.h"
#include "kolvar/qt/property_sheet.h"
#include "live_view.h"
#include "serial_device_panel.h"

namespace kolvar::setup {

SetupWindow::SetupWindow(const std::vector<std::string>& paths, bool test,
                         const std::filesystem::path& device_root,
                         QWidget* parent)
    : QWidget(parent) {
  setObjectName("SetupWindow");
  // Set before the loop, so that the controls are loaded on a host already in design mode.
  design_host_.SetUserMode(false);
  QStringList names;
  for (const std::string& path : paths) {
    controls_.push_back(LoadSavedControl(design_host_, path));
    names << QFileInfo(QString::fromStdString(path)).fileName();
  }
  setWindowTitle("Kolvar Setup - " + names.join(", "));

  std::vector<Kolvar*> selected;
  for (const SavedControl& saved : controls_) {
    selected.push_back(saved.control.get());
  }
  sheet_ = new PropertySheet(selected, this);
  // Embedded as the window's body rather than a window of its own.
  sheet_->setWindowFlags(Qt::Widget);
  sheet_->SetCommit([this] {
    const QString failure = SaveAll();
    if (failure.isEmpty() && live_ != nullptr) {
      live_->Start(*controls_.front().control);
    }
    return failure;
  });
  // A dialog sends finished after accept and reject alike, so either one closes the window by way
  // of closeEvent.
  connect(sheet_, &QDialog::finished, this, &QWidget::close);
  // Beside the sheet, so the Communications page stays as it is laid out;
  // the sheet's Apply and OK write it with the pages.
  device_panel_ = new SerialDevicePanel(device_root);
  sheet_->AddOuterPage(device_panel_);
  if (auto* comm = qobject_cast<CommPortPage*>(sheet_->pages().front())) {
    // The signal tells only of choices made after it is connected, so the present one is handed
    // over here.
    device_panel_->ShowLinkType(comm->ChosenCommType());
    connect(comm, &CommPortPage::CommTypeChosen, device_panel_,
            &SerialDevicePanel::ShowLinkType);
  }

  auto* files = new QLabel;
  files->setObjectName("lblFiles");
  QStringList lines;
  for (const std::string& path : paths) {
    // The label shows rich text, where a path holding < or & would otherwise be read as markup.
    lines << QString::fromStdString(path).toHtmlEscaped();
  }
  files->setText(QString("<b>Editing</b> (saved on OK and Apply):<br>%1")
                     .arg(lines.join("<br>")));
  files->setWordWrap(false);
  files->setTextFormat(Qt::RichText);
  auto* about = new QPushButton("About Kolvar...");
  about->setObjectName("cmdAbout");
  connect(about, &QPushButton::clicked, this,
          [this] { controls_.front().control->AboutBox(); });

  auto* side = new QVBoxLayout;
  side->addWidget(files);
  side->addWidget(about, 0, Qt::AlignLeft);
  side->addWidget(device_panel_);
  if (test) {
    live_ = new LiveView;
    side->addWidget(live_, 1);
  } else {
    side->addStretch();
  }
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(sheet_, 0, Qt::AlignTop);
  layout->addLayout(side, 1);
}

SetupWindow::~SetupWindow() = default;

void SetupWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window gets a show event each time it is shown again; only the first may start the test.
  if (started_ || live_ == nullptr) return;
  started_ = true;
  live_->Start(*controls_.front().control);
}

// Keys the fields beside the sheet pass on: Enter presses OK and Escape
// Cancel, as in the sheet itself; a focused button takes Enter for itself.
void SetupWindow::keyPressEvent(QKeyEvent* event) {
  if (PropertySheet::IsEnter(*event)) {
    event->accept();
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      button->click();
    } else {
      sheet_->PressOk();
    }
    return;
  }
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    sheet_->reject();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SetupWindow::closeEvent(QCloseEvent* event) {
  if (live_ != nullptr && live_->Busy()) {
    // The test's wait beneath must end first; the window closes then.
    connect(live_, &LiveView::Stopped, this, &QWidget::close,
            Qt::UniqueConnection);
    // Comes after the connection, so that a Stopped sent during this call is not missed. The
    // unique connection keeps repeated attempts to close from adding up.
    live_->Stop();
    event->ignore();
    return;
  }
  if (live_ != nullptr) {
    // Dropped first, so that a Stopped sent by the Stop below cannot call close again from inside
    // this close.
    disconnect(live_, &LiveView::Stopped, this, nullptr);
    live_->Stop();
  }
  event->accept();
}

// Ends at the first failure: of three files with the second failing, the first is already replaced
// and the third is not tried.
QString SetupWindow::SaveAll() {
  for (const SavedControl& saved : controls_) {
    try {
      Save(saved);
    } catch (const std::exception& e) {
      return QString("Could not save %1: %2")
          .arg(QString::fromStdString(saved.path), e.what());
    }
  }
  return {};
}

}  // namespace kolvar::setup
