// What the POSIX serial port and socket need of an event loop: descriptor
// watches, one-shot timers and posted calls. PosixHost's poll() loop is one;
// another host (a Qt adapter, say) can carry the same components on its own
// loop by implementing this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kolvar/export.h"
#include "kolvar/serial_port.h"
#include "kolvar/socket.h"

namespace kolvar {

class KOLVAR_PLATFORM_API PosixReactor {
 public:
  using WatchId = uint64_t;
  using TimerId = uint64_t;
  // Receives the poll() revents of the descriptor (POLLIN, POLLOUT, POLLHUP,
  // POLLERR ...).
  using WatchHandler = std::function<void(short revents)>;

  virtual ~PosixReactor();

  // Watches fd for the poll() events given (POLLIN, POLLOUT). While a
  // watch's handler runs, that watch is not delivered again by a nested
  // pass. Ids are never reused.
  virtual WatchId AddWatch(int fd, short events, WatchHandler handler) = 0;
  virtual void SetWatchEvents(WatchId id, short events) = 0;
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

// A device path that led to another device at an opening than at the
// serial port's previous opening of the same path: a symbolic link pointed
// elsewhere meanwhile (a simulator's link taken over by another one, a
// by-id name now on another adapter). The names are the devices' own.
struct SerialDeviceChange {
  std::string path;  // as opened: /tmp/scale
  std::string was;   // /dev/pts/3
  std::string now;   // /dev/pts/7
};
using SerialDeviceChanged = std::function<void(const SerialDeviceChange&)>;

// The serial-port component on termios. port_path maps a port number to a
// device path at each open. on_device_changed, when given, is called from
// a posted call after an opening that found such a change; the opening
// itself goes on as any other.
KOLVAR_PLATFORM_API std::unique_ptr<SerialPort> MakePosixSerialPort(
    PosixReactor& reactor, std::function<std::string(int16_t)> port_path,
    SerialDeviceChanged on_device_changed = {});

// The TCP socket component on BSD sockets, IPv4 and IPv6.
KOLVAR_PLATFORM_API std::unique_ptr<Socket> MakePosixSocket(
    PosixReactor& reactor);

}  // namespace kolvar
