// The control's host on Windows: one loop that waits on handles and on the
// thread's message queue, and runs the update timer, the serial port on the
// Win32 communications API, the Winsock socket, and the application's own
// handle watches, timers and posted calls. A windowed application's
// messages are dispatched inside the control's waits, as DoEvents did.
//
//   kolvar::WinHost host;
//   host.MapSerialPort(1, "COM4");
//   host.SetOnScaleComm([](kolvar::Kolvar& k) { ... });
//   kolvar::Kolvar k(host);
//   k.InitProperties();
//   ... k.ScaleOpen(open) ...; host.Run();
//
// The host must outlive every control created on it, and all of them run
// on the thread that created it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kolvar/export.h"
#include "kolvar/host.h"
#include "kolvar/win_reactor.h"

namespace kolvar {

class WinEventLoop;
class MidnightClock;

class KOLVAR_PLATFORM_API WinHost : public Host {
 public:
  using WatchId = WinReactor::WatchId;
  using TimerId = WinReactor::TimerId;
  using WatchHandler = WinReactor::WatchHandler;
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

  WinHost();
  ~WinHost() override;
  WinHost(const WinHost&) = delete;
  WinHost& operator=(const WinHost&) = delete;

  // Settings of the host.
  void SetUserMode(bool run_mode) { user_mode_ = run_mode; }
  void SetOnPropertyChanged(
      std::function<void(Kolvar&, const std::string&)> callback);
  void SetOnScaleComm(std::function<void(Kolvar&)> callback);
  // Port n is COMn unless mapped here (to "COM7", or a "\\.\..." device
  // path); read at each open.
  void MapSerialPort(int16_t port, std::string name);
  std::string SerialPortPath(int16_t port) const;

  // The application's loop.
  // Runs until Stop(), or until a WM_QUIT is in the thread's queue (which
  // it leaves there); sleeps while nothing is due.
  void Run();
  void Stop();
  // Runs for that many seconds, or until Stop().
  void RunFor(double seconds);
  // Safe from any thread.
  void Post(std::function<void()> call);
  // handle is a waitable HANDLE, passed as void*.
  WatchId AddWatch(void* handle, WatchHandler handler,
                   Delivery delivery = Delivery::kAnyPass);
  void RemoveWatch(WatchId id);
  TimerId StartTimer(double seconds, std::function<void()> handler);
  void CancelTimer(TimerId id);
  // Passes of the loop now on the stack: 0 outside the loop, 1 in a handler
  // that Run delivered, more inside nested DoEvents.
  int Depth() const;
  // An exception that escapes a handler the loop runs (a timer tick, a
  // component event, a posted call, a watch, a window procedure) is caught
  // where it was dispatched and handed here. Default: one line on stderr.
  void SetOnHandlerError(HandlerErrorCallback callback);
  // The loop, for components that run on it.
  WinReactor& Reactor();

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
  std::unique_ptr<WinEventLoop> loop_;
  std::unique_ptr<MidnightClock> clock_;
  bool user_mode_ = true;
  std::function<void(Kolvar&, const std::string&)> on_property_changed_;
  std::function<void(Kolvar&)> on_scale_comm_;
  std::map<int16_t, std::string> port_names_;
};

// Seconds since local midnight, with fractions, on the wall clock. The
// host's Timer() takes the time of day from it and advances with the
// steady clock.
KOLVAR_PLATFORM_API double SecondsSinceLocalMidnight();

}  // namespace kolvar
