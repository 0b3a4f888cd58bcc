/*
 * Runs one Scale at a time on a private copy of the settings and shows its state in labels and
 * check boxes. Start stores the copy and queues Open, which makes the Scale, opens its link and
 * starts the timers: Show reads what the Scale holds, and Poll asks for a weight in Async mode.
 * busy_ is true while Open or Poll waits for the scale; other slots may run meanwhile, so Stop
 * then only sets stopping_ and aborts the wait, and the waiting method finishes the job. Replaced
 * scales pass through Retire and Sweep, which put off closing them until nothing is on the stack.
 */
#include "live_view.h"

#include <QCheckBox>
#include <QGridLayout>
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

// The order is that of values[] in Show, and the count that of flags_: a flag added or moved here
// must change there too.
constexpr const char* kFlagNames[] = {
    "In motion",     "At zero",          "Net",
    "High range",    "Zero error",       "Under capacity",
    "Over capacity", "RAM error",        "EEPROM error",
    "ROM error",     "Calibration error"};

QString LinkWords(const Kolvar& k) {
  switch (k.CommType()) {
    case kvRS232:
      return QString("serial port %1 at %2")
          .arg(k.CommPort())
          .arg(QString::fromStdString(k.Settings()));
    case kvTCPClient:
      return QString("TCP to %1:%2")
          .arg(QString::fromStdString(k.RemoteHost()))
          .arg(k.RemotePort());
    case kvTCPServer:
      return QString("TCP port %1, waiting for the scale").arg(k.LocalPort());
    default: return QString("link type %1").arg(k.CommType());
  }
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
  weight_ = new QLabel("-");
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
    // Two columns, filled row by row: flag 3 goes to row 1, column 1, and flag 10 to row 5, column
    // 0.
    grid->addWidget(flag, static_cast<int>(i / 2), static_cast<int>(i % 2));
    flags_[i] = flag;
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(link_);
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
  connect(retest_, &QPushButton::clicked, this, [this] {
    if (busy_) {
      restart_ = true;
      if (scale_) scale_->AbortListen();
      return;
    }
    QTimer::singleShot(0, this, &LiveView::Open);
  });
}

LiveView::~LiveView() {
  poll_.stop();
  show_.stop();
  Retire();
  // Retire may have only queued a Sweep, which will not run once this object is gone, so what is
  // left is closed here.
  for (auto& scale : retired_) scale->Close();
}

// Leaves scale_ null, which Poll and Show take as nothing to do.
void LiveView::Retire() {
  if (!scale_) return;
  scale_->control().SetOpMode(kvAsync);
  retired_.push_back(std::move(scale_));
  Sweep();
}

// Tries again every 100 ms while a wait or host work is on the stack. Several of these timers can
// be pending: the first to find things idle empties the list, and the others return at once.
void LiveView::Sweep() {
  if (retired_.empty()) return;
  if (busy_ || host_.Depth() > 0) {
    QTimer::singleShot(kShowMs, this, &LiveView::Sweep);
    return;
  }
  for (auto& scale : retired_) scale->Close();
  retired_.clear();
}

void LiveView::Start(const Kolvar& settings) {
  // A fresh file, so no property of an earlier test stays behind. Later edits to the control do
  // not reach the test until the next Start.
  settings_ = PropertyFile();
  settings.WriteProperties(settings_);
  stopping_ = false;
  if (busy_) {
    restart_ = true;
    if (scale_) scale_->AbortListen();
    return;
  }
  // Queued, so that the wait in Open does not run inside the caller. A Stop that comes first makes
  // Open return without doing anything.
  QTimer::singleShot(0, this, &LiveView::Open);
}

void LiveView::Stop() {
  // Set before the wait is aborted, because the waiting method looks at it on its way out. With no
  // wait running, Stopped is emitted before Stop returns.
  stopping_ = true;
  poll_.stop();
  show_.stop();
  if (busy_) {
    if (scale_) scale_->AbortListen();
    return;  // Stopped comes once the wait has returned
  }
  Retire();
  emit Stopped();
}

void LiveView::Open() {
  if (busy_ || stopping_) return;
  poll_.stop();
  show_.stop();
  Retire();
  last_event_.clear();
  try {
    scale_ = std::make_unique<Scale>(host_, settings_);
  } catch (const std::exception& e) {
    ShowLink(QString("These settings cannot be tested: %1").arg(e.what()),
             true);
    // A refusal is an outcome too: whoever waits for SettledNow would otherwise wait for a reading
    // that cannot come.
    Settle();
    return;
  }
  scale_->SetOnEvent([this](Scale&, const Scale::Event& event) {
    // Only kept here; the next Show puts it on the label.
    last_event_ = QString("Last event: %1 (%2)")
                      .arg(event.code)
                      .arg(QString::fromStdString(event.Words()));
  });
  const QString where = LinkWords(scale_->control());
  ShowLink(QString("Opening %1 ...").arg(where), false);
  busy_ = true;
  Result<> opened = std::monostate{};
  {
    // Clears busy_ even if Open throws, and before the checks below: with busy_ still set, Retire
    // could not close the scale and the queued Open would have to be refused.
    ScopeExit idle([this] { busy_ = false; });
    opened = scale_->Open();
  }
  // Stopping comes before a restart and before the result, so an abandoned opening is not reported
  // as a failure.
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
    ShowLink(QString("Could not open %1: %2")
                 .arg(where, QString::fromStdString(opened.failure().reason)),
             true);
    Settle();
    return;
  }
  ShowLink(QString("Open: %1.").arg(where), false);
  if (scale_->control().OpMode() == kvAsync) {
    poll_.start();
    // The first request goes out now, not 500 ms later.
    Poll();
  }
  show_.start();
  Show();
}

// In Async mode nothing asks the scale but the application: the view does.
void LiveView::Poll() {
  // A tick that comes during a slow answer is dropped, so requests do not nest.
  if (busy_ || !scale_ || !scale_->IsOpen()) return;
  busy_ = true;
  {
    ScopeExit idle([this] { busy_ = false; });
    (void)scale_->Weigh();
  }
  // A Stop during the wait returned early; called again with busy_ false, it retires the scale and
  // emits Stopped.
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
    // With the timers stopped, the reason stays on the label until another test.
    poll_.stop();
    show_.stop();
    Settle();
    return;
  }
  const Reading r = scale_->LastReading();
  const Status& s = r.status;
  // Until something has come from the scale, the weight keeps its dash.
  const bool any = !r.text.empty() || !s.chars.empty();
  if (any) {
    weight_->setText(
        QString::fromStdString(app::WeightOrCondition(r.value, r.units, s)));
    const std::string units = app::UnitsWord(r.units);
    units_->setText(QString("Units: %1")
                        .arg(units.empty() ? QString("none sent")
                                           : QString::fromStdString(units)));
  }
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
  // Status alone does not settle the test; it takes a reading with text.
  if (!r.text.empty()) Settle();
}

void LiveView::ShowLink(const QString& text, bool failed) {
  link_->setText(text);
  QPalette palette = link_->palette();
  // Only WindowText is changed, so Text still holds the normal colour to go back to after a
  // failure.
  palette.setColor(QPalette::WindowText,
                   failed ? QColor(160, 0, 0) : palette.color(QPalette::Text));
  link_->setPalette(palette);
}

void LiveView::Settle() {
  // Set once for the life of the view, so SettledNow comes at most once, however many tests
  // follow.
  if (settled_) return;
  settled_ = true;
  emit SettledNow();
}

}  // namespace kolvar::setup
