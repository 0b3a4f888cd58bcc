// What the Windows serial port and socket need of an event loop: watches on
// waitable handles, one-shot timers and posted calls. WinHost's loop is one;
// another host can carry the same components on its own loop by
// implementing this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kolvar/export.h"
#include "kolvar/serial_port.h"
#include "kolvar/socket.h"

namespace kolvar {

class KOLVAR_PLATFORM_API WinReactor {
 public:
  using WatchId = uint64_t;
  using TimerId = uint64_t;
  using WatchHandler = std::function<void()>;

  virtual ~WinReactor();

  // Runs handler on each pass that finds the handle (an event, mostly; a
  // HANDLE passed as void*) signalled. A manual-reset event stays signalled
  // until its owner resets it or starts new I/O on it. While a watch's
  // handler runs, that watch is not delivered again by a nested pass. Ids
  // are never reused.
  virtual WatchId AddWatch(void* handle, WatchHandler handler) = 0;
  // A paused watch is not waited for until it is resumed.
  virtual void SetWatchEnabled(WatchId id, bool enabled) = 0;
  // Safe from inside any handler, also the watch's own; unknown ids are
  // ignored.
  virtual void RemoveWatch(WatchId id) = 0;

  // Runs handler once, `seconds` from now.
  virtual TimerId StartTimer(double seconds, std::function<void()> handler) = 0;
  virtual void CancelTimer(TimerId id) = 0;

  // Queues a call for the loop's thread. Safe from any thread, and after the
  // loop has gone (the call is then dropped).
  virtual void Post(std::function<void()> call) = 0;
  // A poster that outlives the reactor, for worker threads.
  virtual std::function<void(std::function<void()>)> ThreadSafePoster() = 0;
};

// The serial-port component on the Win32 communications API. port_name maps
// a port number to a device name ("COM3", or a full "\\.\..." path) at each
// open.
KOLVAR_PLATFORM_API std::unique_ptr<SerialPort> MakeWinSerialPort(
    WinReactor& reactor, std::function<std::string(int16_t)> port_name);

// The TCP socket component on Winsock 2, IPv4 and IPv6.
KOLVAR_PLATFORM_API std::unique_ptr<Socket> MakeWinSocket(WinReactor& reactor);

}  // namespace kolvar
