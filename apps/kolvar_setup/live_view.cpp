/*
 * Tries a copy of the settings on the scale and shows what comes back. Start stores the copy and
 * queues Open, which builds a Scale from it and waits for its link. Events still arrive during
 * that wait, so a call that finds busy_ set leaves a flag, aborts the wait and returns; Open acts
 * on the flag afterwards. Once the link is open, show_ copies the last reading into the widgets,
 * and poll_ asks for readings in Async mode. A Scale that is done with is parked in retired_ until
 * it can be closed.
 */
#include "live_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/scope_exit.h"
#include "describe.h"
#include "kolvar/events.h"
#include "kolvar/kolvar.h"

namespace kolvar::setup {
namespace {

// How often the view shows what the control holds, and asks the scale
// itself when the control does not poll (OpMode Async).
constexpr int kShowMs = 100;
constexpr int kAskMs = 500;

// In the order of values[] in Show, which pairs names and flags by index alone. Entries 2, 3 and 4
// are the ones it greys out without a third status byte.
constexpr const char* kFlagNames[] = {
    "In motion",     "At zero",          "Net",
    "High range",    "Zero error",       "Under capacity",
    "Over capacity", "RAM error",        "EEPROM error",
    "ROM error",     "Calibration error"};

// The words the command line uses for the resolutions, in the order of
// Resolution and of the sync modes.
constexpr const char* kResolutionWords[] = {"standard", "high", "metrology"};

constexpr const char* kNoReading = "no reading";

QString LinkWords(const Kolvar& k) {
  switch (k.CommType()) {
    case kvRS232:
      if (!k.DevicePath().empty()) {
        return QString("serial device %1 at %2")
            .arg(QString::fromStdString(k.DevicePath()),
                 QString::fromStdString(k.Settings()));
      }
      return QString("serial port %1 at %2")
          .arg(k.CommPort())
          .arg(QString::fromStdString(k.Settings()));
    case kvTCPClient:
      return QString("TCP to %1:%2")
          .arg(QString::fromStdString(k.RemoteHost()))
          .arg(k.RemotePort());
    case kvTCPServer: return QString("TCP port %1").arg(k.LocalPort());
    default: return QString("link type %1").arg(k.CommType());
  }
}

// What the test is doing while the link opens: a server link waits for the
// scale to connect.
QString OpeningWords(const Kolvar& k, const QString& where) {
  if (k.CommType() == kvTCPServer) {
    return QString("Waiting for the scale to connect to %1 ...").arg(where);
  }
  return QString("Opening %1 ...").arg(where);
}

QString OpenWords(const Kolvar& k, const QString& where) {
  if (k.CommType() == kvTCPServer) {
    return QString("Open: the scale connected to %1.").arg(where);
  }
  return QString("Open: %1.").arg(where);
}

// A metrology reading carries no weight units (the scale sends "MM").
QString WeightText(const Reading& r) {
  // The condition goes first, because it stands in the weight's place.
  const std::string condition = app::CapacityCondition(r.status);
  if (!condition.empty()) return QString::fromStdString(condition);
  if (r.units == kvMetro) {
    return QString::fromStdString(app::ShortNumber(r.value));
  }
  return QString::fromStdString(app::WeightWords(r.value, r.units));
}

QString UnitsText(const Reading& r) {
  if (r.units == kvMetro) return "Units: none (a metrology reading)";
  const std::string units = app::UnitsWord(r.units);
  return QString("Units: %1")
      .arg(units.empty() ? QString("none sent")
                         : QString::fromStdString(units));
}

}  // namespace

LiveView::LiveView(QWidget* parent)
    : QGroupBox("Test against the scale", parent) {
  setObjectName("grpTest");
  host_.SetUserMode(true);
  link_ = new QLabel("Not tested yet.");
  link_->setObjectName("lblLink");
  link_->setWordWrap(true);
  link_->setMinimumWidth(260);
  // Room for a reason in words, which may take several lines.
  link_->setMinimumHeight(link_->fontMetrics().lineSpacing() * 4);
  link_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  resolution_ = new QComboBox;
  resolution_->setObjectName("cmbResolution");
  for (const char* word : kResolutionWords) resolution_->addItem(word);
  resolution_->setToolTip(
      "The weight the test asks the scale for: the standard weight, as the "
      "scale shows it, or the high or metrology resolution");
  auto* resolution_label = new QLabel("&Weight at");
  resolution_label->setBuddy(resolution_);
  auto* resolution_row = new QHBoxLayout;
  resolution_row->addWidget(resolution_label);
  resolution_row->addWidget(resolution_);
  resolution_row->addWidget(new QLabel("resolution"));
  resolution_row->addStretch();
  weight_ = new QLabel(kNoReading);
  weight_->setObjectName("lblWeight");
  QFont big = weight_->font();
  big.setPointSizeF(big.pointSizeF() * 2);
  big.setBold(true);
  weight_->setFont(big);
  units_ = new QLabel;
  units_->setObjectName("lblUnits");
  event_ = new QLabel;
  event_->setObjectName("lblEvent");
  event_->setWordWrap(true);
  retest_ = new QPushButton("Test again");
  retest_->setObjectName("cmdRetest");

  auto* grid = new QGridLayout;
  for (std::size_t i = 0; i < flags_.size(); ++i) {
    auto* flag = new QCheckBox(kFlagNames[i]);
    flag->setObjectName(QString("chkFlag%1").arg(i));
    // Shows, never edits.
    flag->setAttribute(Qt::WA_TransparentForMouseEvents);
    flag->setFocusPolicy(Qt::NoFocus);
    // Two columns, filled row by row: flag 5 lands in row 2, column 1.
    grid->addWidget(flag, static_cast<int>(i / 2), static_cast<int>(i % 2));
    flags_[i] = flag;
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(link_);
  layout->addLayout(resolution_row);
  layout->addWidget(weight_);
  layout->addWidget(units_);
  layout->addLayout(grid);
  layout->addWidget(event_);
  layout->addWidget(retest_, 0, Qt::AlignLeft);
  layout->addStretch();

  poll_.setInterval(kAskMs);
  connect(&poll_, &QTimer::timeout, this, &LiveView::Poll);
  show_.setInterval(kShowMs);
  connect(&show_, &QTimer::timeout, this, &LiveView::Show);
  // Connected only once the items and labels exist: adding the first item moves the index from -1
  // to 0, which would run ClearReading on labels not made yet.
  connect(resolution_, &QComboBox::currentIndexChanged, this,
          &LiveView::ChooseResolution);
  connect(retest_, &QPushButton::clicked, this, [this] {
    if (busy_) {
      restart_ = true;
      if (scale_) scale_->AbortListen();
      return;
    }
    // After Stop this has no effect, since Open returns while stopping_ is set.
    QTimer::singleShot(0, this, &LiveView::Open);
  });
}

// Retire leaves the scale parked if a wait is on the stack, and a queued Sweep does not run once
// the view is gone, so what remains is closed here. host_ is declared before the scales and is
// therefore destroyed after them.
LiveView::~LiveView() {
  poll_.stop();
  show_.stop();
  Retire();
  for (auto& scale : retired_) scale->Close();
}

void LiveView::Retire() {
  if (!scale_) return;
  scale_->control().SetOpMode(kvAsync);
  // The move leaves scale_ null, which Poll, Show and AskAtResolution take as no test running.
  retired_.push_back(std::move(scale_));
  Sweep();
}

void LiveView::Sweep() {
  if (retired_.empty()) return;
  // Tries again every 100 ms until the stack is clear. Quick restarts can leave several Sweeps
  // pending; the late ones find the list empty and return.
  if (busy_ || host_.Depth() > 0) {
    QTimer::singleShot(kShowMs, this, &LiveView::Sweep);
    return;
  }
  for (auto& scale : retired_) scale->Close();
  retired_.clear();
}

void LiveView::Start(const Kolvar& settings) {
  // Starts from an empty file, so no property of an earlier test stays behind. Test again reuses
  // this copy.
  settings_ = PropertyFile();
  settings.WriteProperties(settings_);
  // Cleared before the busy_ check: Open looks at stopping_ first when its wait ends, so an
  // earlier Stop would otherwise win over this restart.
  stopping_ = false;
  if (busy_) {
    restart_ = true;
    if (scale_) scale_->AbortListen();
    return;
  }
  QTimer::singleShot(0, this, &LiveView::Open);
}

void LiveView::Stop() {
  stopping_ = true;
  poll_.stop();
  show_.stop();
  if (busy_) {
    if (scale_) scale_->AbortListen();
    return;  // Stopped comes once the wait has returned
  }
  // Poll comes here too, calling Stop a second time once its wait is over and busy_ is false.
  Retire();
  emit Stopped();
}

void LiveView::Open() {
  if (busy_ || stopping_) return;
  poll_.stop();
  show_.stop();
  // With nothing on the stack this closes the old link at once, before the new Scale asks for what
  // may be the same port.
  Retire();
  ClearReading();
  try {
    // If this throws, scale_ stays null.
    scale_ = std::make_unique<Scale>(host_, settings_);
  } catch (const std::exception& e) {
    ShowLink(QString("These settings cannot be tested: %1").arg(e.what()),
             true);
    Settle();
    return;
  }
  scale_->SetOnEvent([this](Scale&, const Scale::Event& event) {
    last_event_ = QString("Last event: %1 (%2)")
                      .arg(event.code)
                      .arg(QString::fromStdString(event.Words()));
  });
  // Read before AskAtResolution, which may overwrite the control's mode.
  settings_op_mode_ = scale_->control().OpMode();
  AskAtResolution();
  const QString where = LinkWords(scale_->control());
  ShowLink(OpeningWords(scale_->control(), where), false);
  busy_ = true;
  Result<> opened = std::monostate{};
  {
    // Clears busy_ even if Open throws, and before the checks below, as Sweep puts off closing
    // while it is set.
    ScopeExit idle([this] { busy_ = false; });
    opened = scale_->Open();
  }
  // Both flags are checked before the result, so an opening aborted on purpose is not shown as a
  // failure.
  if (stopping_) {
    Retire();
    emit Stopped();
    return;
  }
  if (restart_) {
    restart_ = false;
    QTimer::singleShot(0, this, &LiveView::Open);
    return;
  }
  if (!opened) {
    // Both texts go into one arg call, so a %2 inside the first is not taken for a placeholder.
    ShowLink(QString("Could not open %1: %2")
                 .arg(where, QString::fromStdString(opened.failure().reason)),
             true);
    Settle();
    return;
  }
  ShowLink(OpenWords(scale_->control(), where), false);
  if (scale_->control().OpMode() == kvAsync) {
    // The first question goes out at once, not after the first 500 ms.
    poll_.start();
    Poll();
  }
  show_.start();
  Show();
}

// In Async mode nothing asks the scale but the application: the view does.
void LiveView::Poll() {
  // A tick during a wait is dropped. The result of Weigh is ignored because Show takes the reading
  // from LastReading.
  if (busy_ || !scale_ || !scale_->IsOpen()) return;
  busy_ = true;
  {
    ScopeExit idle([this] { busy_ = false; });
    (void)scale_->Weigh(static_cast<Resolution>(resolution_->currentIndex()));
  }
  if (stopping_) Stop();
}

void LiveView::Show() {
  if (!scale_) return;
  if (!scale_->IsOpen()) {
    const Failure why = scale_->LinkError();
    ShowLink(QString("The link closed: %1")
                 .arg(QString::fromStdString(why.reason.empty()
                                                 ? "the scale stopped answering"
                                                 : why.reason)),
             true);
    poll_.stop();
    show_.stop();
    Settle();
    return;
  }
  // With the resolution changed at 12:00:01.000, a reading stamped 12:00:00.950 is skipped and the
  // labels stay as they are.
  const Reading r = scale_->LastReading();
  // Only a reading of this test, at the resolution chosen now.
  if (r.text.empty() || r.time < since_) return;
  const Status& s = r.status;
  weight_->setText(WeightText(r));
  units_->setText(UnitsText(r));
  const bool values[] = {s.in_motion,     s.at_zero,    s.net,
                         s.high_range,    s.zero_error, s.under_capacity,
                         s.over_capacity, s.ram_error,  s.eeprom_error,
                         s.rom_error,     s.calib_error};
  for (std::size_t i = 0; i < flags_.size(); ++i) {
    flags_[i]->setChecked(values[i]);
  }
  // Range, mode and zero error come in a byte not every scale sends.
  for (std::size_t i : {2u, 3u, 4u}) flags_[i]->setEnabled(s.has_third_byte);
  event_->setText(last_event_);
  Settle();
}

void LiveView::ClearReading() {
  since_ = std::chrono::system_clock::now();
  last_event_.clear();
  weight_->setText(kNoReading);
  units_->clear();
  for (QCheckBox* flag : flags_) {
    flag->setChecked(false);
    flag->setEnabled(true);
  }
  event_->clear();
}

// The settings' sync mode polls at the chosen resolution instead of its
// own; Async is polled by the view, at that resolution too.
void LiveView::AskAtResolution() {
  if (!scale_) return;
  if (settings_op_mode_ >= kvSyncStdReso && settings_op_mode_ <= kvSyncMetro) {
    // With high chosen the index is 1 and the mode kvSyncStdReso + 1, so the sync modes must stay
    // consecutive and in the list's order.
    scale_->control().SetOpMode(kvSyncStdReso + resolution_->currentIndex());
  }
}

void LiveView::ChooseResolution() {
  ClearReading();
  AskAtResolution();
}

void LiveView::ShowLink(const QString& text, bool failed) {
  link_->setText(text);
  QPalette palette = link_->palette();
  // The normal colour comes from Text, since an earlier failure leaves WindowText red in this
  // palette.
  palette.setColor(QPalette::WindowText,
                   failed ? QColor(160, 0, 0) : palette.color(QPalette::Text));
  link_->setPalette(palette);
}

// settled_ is not reset by a new test, so SettledNow is emitted at most once per view. It is set
// before the signal, so a slot that calls Settled gets true.
void LiveView::Settle() {
  if (settled_) return;
  settled_ = true;
  emit SettledNow();
}

}  // namespace kolvar::setup
