// The control's host on Qt's event loop, for Qt applications:
//
//   QApplication app(argc, argv);
//   kolvar::QtHost host;
//   kolvar::Kolvar scale(host);
//   scale.InitProperties();
//   QObject::connect(&host, &kolvar::QtHost::OnScaleComm,
//                    [](kolvar::Kolvar* k) { ... k->Wt() ... });
//   int16_t open = kolvar::kTrue;
//   scale.ScaleOpen(open);
//   app.exec();
//
// The update timer is a QTimer; the POSIX serial port and socket run on
// the loop, their descriptors watched with QSocketNotifier. The host must
// outlive every control created on it, and live on the thread of Qt's
// loop.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kolvar/host.h"

namespace kolvar {

class MidnightClock;
class PosixReactor;
class QtReactor;

class QtHost : public QObject, public Host {
  Q_OBJECT

 public:
  explicit QtHost(QObject* parent = nullptr);
  ~QtHost() override;

  // Design mode (false) or run mode (true, the default); the ambient
  // UserMode the control reads.
  void SetUserMode(bool run_mode) { user_mode_ = run_mode; }
  // Port n is /dev/ttyS{n-1} unless mapped here; read at each open.
  void MapSerialPort(int16_t port, std::string path);
  std::string SerialPortPath(int16_t port) const;
  // An exception that escapes a handler the loop runs (a timer tick, a
  // component event) is handed here. Default: one line on stderr.
  void SetOnHandlerError(std::function<void(std::exception_ptr)> callback);
  // Handlers that this host's loop runs (timer ticks, component events,
  // posted calls) now on the stack: 0 when none is, so a control of this
  // host may be destroyed.
  int Depth() const;
  // The loop, for other components that run on it.
  PosixReactor& Reactor();
  // Where Timer() takes the time of day from: the wall clock's seconds
  // since local midnight (SecondsSinceLocalMidnight unless a test gives its
  // own). It is taken again at each pass of Qt's loop that no wait of the
  // control is under, so a step of the wall clock (a daylight-saving
  // change) shows from then on but never cuts a wait short.
  void SetWallClock(std::function<double()> seconds_since_midnight);

  // Host.
  bool UserMode() override { return user_mode_; }
  void PropertyChanged(Kolvar& sender, const std::string& name) override;
  void RaiseOnScaleComm(Kolvar& sender) override;
  // Runs what is pending, without waiting.
  void DoEvents() override;
  // As DoEvents; when nothing is pending, sleeps in Qt's dispatcher until
  // something arrives or the caller's deadline.
  void WaitForEvents(double seconds) override;
  float Timer() override;
  std::unique_ptr<UpdateTimer> CreateUpdateTimer() override;
  std::unique_ptr<SerialPort> CreateSerialPort() override;
  std::unique_ptr<Socket> CreateSocket() override;
  // Shows frmAbout modally; needs a QApplication.
  void ShowAboutBox(const std::string& version_text) override;

 signals:
  // The control's event: connected slots run before the raise returns, on
  // this thread (connect directly, never queued).
  void OnScaleComm(kolvar::Kolvar* sender);
  // A property of sender changed; name is its store key.
  void OnPropertyChanged(kolvar::Kolvar* sender, const QString& name);

 private:
  std::unique_ptr<QtReactor> reactor_;
  // Keeps clock_ to the wall clock at the passes of Qt's loop that no
  // wait runs beneath.
  void WatchLoopPasses();

  std::unique_ptr<MidnightClock> clock_;
  std::function<double()> wall_clock_;
  bool watching_passes_ = false;
  int waits_ = 0;  // WaitForEvents and DoEvents now on the stack
  bool user_mode_ = true;
  bool last_pass_ran_ = false;
  std::map<int16_t, std::string> port_paths_;
};

}  // namespace kolvar
