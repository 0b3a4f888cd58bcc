#include "kolvar/qt/qt_host.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/midnight_clock.h"
#include "base/scope_exit.h"
#include "kolvar/error.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "kolvar/posix_reactor.h"
#include "kolvar/qt/about_box.h"
#include "platform/qt/qt_reactor.h"

namespace kolvar {

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One pass of a wait. What is pending runs at once; when nothing is, the
// thread sleeps in the dispatcher until an event arrives or the caller's
// deadline comes, and never wakes for nothing in between.
void PumpOrSleep(QAbstractEventDispatcher& dispatcher, double seconds) {
  if (dispatcher.processEvents(QEventLoop::AllEvents)) return;
  if (!(seconds > 0)) return;
  QTimer wake;
  if (std::isfinite(seconds)) {
    // A QTimer takes whole milliseconds in an int: up to about 24 days.
    constexpr double kLongestMs = 2e9;
    const double ms = std::min(std::ceil(seconds * 1000), kLongestMs);
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(static_cast<int>(ms));
  }
  dispatcher.processEvents(QEventLoop::AllEvents |
                           QEventLoop::WaitForMoreEvents);
}

QAbstractEventDispatcher& Dispatcher() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) {
    throw Error(error_number::kNotSupportedByHost,
                "The Qt host has no event loop on this thread: create the "
                "QApplication first and use the control on its thread");
  }
  return *dispatcher;
}

}  // namespace

QtHost::QtHost(QObject* parent)
    : QObject(parent),
      reactor_(std::make_unique<QtReactor>()),
      clock_(std::make_unique<MidnightClock>()),
      wall_clock_(SecondsSinceLocalMidnight) {
  // So the signals' sender can also be queued or spied on.
  qRegisterMetaType<kolvar::Kolvar*>("kolvar::Kolvar*");
  WatchLoopPasses();
}

QtHost::~QtHost() = default;

void QtHost::MapSerialPort(int16_t port, std::string path) {
  port_paths_[port] = std::move(path);
}

std::string QtHost::SerialPortPath(int16_t port) const {
  const auto it = port_paths_.find(port);
  if (it != port_paths_.end()) return it->second;
  return "/dev/ttyS" + std::to_string(port - 1);
}

void QtHost::SetOnHandlerError(
    std::function<void(std::exception_ptr)> callback) {
  reactor_->SetOnHandlerError(std::move(callback));
}

PosixReactor& QtHost::Reactor() { return *reactor_; }

void QtHost::SetWallClock(std::function<double()> seconds_since_midnight) {
  wall_clock_ = std::move(seconds_since_midnight);
  clock_->Reanchor();
}

// The dispatcher says awake at the start of each of its passes. One under
// no wait of the control and no handler of ours is a pass of the
// application's own loop, where a new time of day cuts no wait short, as
// at the POSIX host's top-level passes. The host may be made before the
// application's dispatcher; then it is watched from the first reading.
void QtHost::WatchLoopPasses() {
  if (watching_passes_) return;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) return;
  watching_passes_ = true;
  connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
    if (waits_ == 0 && reactor_->Depth() == 0) clock_->Reanchor();
  });
}

int QtHost::Depth() const { return reactor_->Depth(); }

void QtHost::PropertyChanged(Kolvar& sender, const std::string& name) {
  emit OnPropertyChanged(&sender, QString::fromStdString(name));
}

void QtHost::RaiseOnScaleComm(Kolvar& sender) { emit OnScaleComm(&sender); }

void QtHost::DoEvents() { WaitForEvents(0); }

void QtHost::WaitForEvents(double seconds) {
  QAbstractEventDispatcher& dispatcher = Dispatcher();
  WatchLoopPasses();
  ++waits_;
  const ScopeExit leave([this] { --waits_; });
  // After a pass that ran a handler the next one only looks: a wait that
  // pumps once more after its work is done must not sleep for it.
  const uint64_t before = reactor_->HandlersRun();
  PumpOrSleep(dispatcher, last_pass_ran_ ? 0 : seconds);
  last_pass_ran_ = reactor_->HandlersRun() != before;
}

float QtHost::Timer() {
  // In single precision the last instants of the day would round up to
  // 86,400, a reading the clock never gives.
  static const float kLastReading = std::nextafter(86400.0f, 0.0f);
  WatchLoopPasses();
  const double seconds = clock_->Read(SteadySeconds(), wall_clock_);
  return std::min(static_cast<float>(seconds), kLastReading);
}

std::unique_ptr<UpdateTimer> QtHost::CreateUpdateTimer() {
  return std::make_unique<LoopUpdateTimer>(*reactor_);
}

std::unique_ptr<SerialPort> QtHost::CreateSerialPort() {
  return MakePosixSerialPort(
      *reactor_, [this](int16_t port) { return SerialPortPath(port); });
}

std::unique_ptr<Socket> QtHost::CreateSocket() {
  return MakePosixSocket(*reactor_);
}

void QtHost::ShowAboutBox(const std::string& version_text) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    throw Error(error_number::kNotSupportedByHost,
                "The About box needs a QApplication (widgets); this Qt "
                "application has none");
  }
  ShowAboutDialog(QString::fromStdString(version_text));
}

}  // namespace kolvar
