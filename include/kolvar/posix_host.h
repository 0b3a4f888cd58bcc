// The control's host on Linux: one poll() loop that runs the update timer,
// the termios serial port and the TCP socket, and the application's own
// descriptor watches, timers and posted calls.
//
//   kolvar::PosixHost host;
//   host.MapSerialPort(1, "/dev/ttyUSB0");
//   host.SetOnScaleComm([](kolvar::Kolvar& k) { ... });
//   kolvar::Kolvar k(host);
//   k.InitProperties();
//   ... k.ScaleOpen(open) ...; host.Run();
//
// The host must outlive every control created on it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kolvar/export.h"
#include "kolvar/host.h"
#include "kolvar/posix_reactor.h"

namespace kolvar {

class PosixEventLoop;
class LoopDescriptor;

class MidnightClock;

class KOLVAR_PLATFORM_API PosixHost : public Host {
 public:
  using WatchId = PosixReactor::WatchId;
  using TimerId = PosixReactor::TimerId;
  using WatchHandler = PosixReactor::WatchHandler;
  using HandlerErrorCallback = std::function<void(std::exception_ptr)>;

  // Where an application watch may be delivered.
  enum class Delivery {
    // From any pass of the loop, also inside the control's waits.
    kAnyPass,
    // Only from Run / RunFor when no handler is running beneath: never inside
    // DoEvents, so input that starts a command never lands in the middle of
    // one of the control's waits.
    kTopLevelOnly,
  };

  PosixHost();
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  // Settings of the host.
  void SetUserMode(bool run_mode) { user_mode_ = run_mode; }
  void SetOnPropertyChanged(
      std::function<void(Kolvar&, const std::string&)> callback);
  void SetOnScaleComm(std::function<void(Kolvar&)> callback);
  // Port n is /dev/ttyS{n-1} unless mapped here; read at each open.
  void MapSerialPort(int16_t port, std::string path);
  std::string SerialPortPath(int16_t port) const;
  // Told when a serial port of a control on this host opened a device path
  // that now leads to another device than at its previous opening
  // (MakePosixSerialPort).
  void SetOnSerialDeviceChanged(SerialDeviceChanged callback);

  // The application's loop.
  // Runs until Stop(); blocks in poll() while nothing is due.
  void Run();
  void Stop();
  // Runs for that many seconds, or until Stop().
  void RunFor(double seconds);
  // Safe from any thread.
  void Post(std::function<void()> call);
  WatchId AddWatch(int fd, short events, WatchHandler handler,
                   Delivery delivery = Delivery::kAnyPass);
  void RemoveWatch(WatchId id);
  TimerId StartTimer(double seconds, std::function<void()> handler);
  void CancelTimer(TimerId id);
  // For an application whose own loop waits instead of Run (asyncio, GLib,
  // libuv, Qt): one descriptor that becomes readable whenever the host has
  // work (a watched descriptor ready, a timer due, a call posted), made at
  // the first call and kept as long as the host; the application watches it
  // for reading and then calls RunDue, which runs what is due without
  // waiting, as one pass of Run would. The descriptor covers the timers as
  // well; SecondsUntilDue (0 when something is due already, infinity when
  // no timer is set) is for a loop that would rather keep a timer of its
  // own. The control's waits inside its calls still wait in the host as
  // they do under Run. One host, one thread: every call but Post is made
  // on the thread that made the host. Throws kolvar::Error when the system
  // refuses a descriptor.
  int EventDescriptor();
  void RunDue();
  double SecondsUntilDue() const;
  // Passes of the loop now on the stack: 0 outside the loop, 1 in a handler
  // that Run delivered, more inside nested DoEvents.
  int Depth() const;
  // An exception that escapes a handler the loop runs (a timer tick, a
  // component event, a posted call, a watch) is caught where it was
  // dispatched and handed here. Default: one line on stderr.
  void SetOnHandlerError(HandlerErrorCallback callback);
  // The loop, for components that run on it.
  PosixReactor& Reactor();

  // Host.
  bool UserMode() override { return user_mode_; }
  void PropertyChanged(Kolvar& sender, const std::string& name) override;
  void RaiseOnScaleComm(Kolvar& sender) override;
  void DoEvents() override;
  void WaitForEvents(double seconds) override;
  float Timer() override;
  std::unique_ptr<UpdateTimer> CreateUpdateTimer() override;
  std::unique_ptr<SerialPort> CreateSerialPort() override;
  std::unique_ptr<Socket> CreateSocket() override;

 private:
  std::unique_ptr<PosixEventLoop> loop_;
  std::unique_ptr<MidnightClock> clock_;
  std::unique_ptr<LoopDescriptor> descriptor_;
  bool user_mode_ = true;
  std::function<void(Kolvar&, const std::string&)> on_property_changed_;
  std::function<void(Kolvar&)> on_scale_comm_;
  std::map<int16_t, std::string> port_paths_;
  SerialDeviceChanged on_serial_device_changed_;
};

// Seconds since local midnight, with fractions, on the wall clock. The
// host's Timer() takes the time of day from it and advances with the
// steady clock.
KOLVAR_PLATFORM_API double SecondsSinceLocalMidnight();

}  // namespace kolvar
