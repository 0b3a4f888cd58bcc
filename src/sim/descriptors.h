// File descriptors for the transports: ownership, a wake-up pipe that ends
// any wait, waits and writes that such a wake-up interrupts, and the socket
// calls whose forms differ between systems. On Windows a descriptor is a
// Winsock SOCKET (its value fits an int: handles are 32 bits in meaning);
// each system's forms live in sim/posix/ or sim/win/.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "socket_api.h"

namespace kolvar::sim {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Written once to end a transport: every wait below watches it. On Windows
// it is a connected pair of loopback sockets, so that WSAPoll can wait on
// it.
class WakePipe {
 public:
  WakePipe();  // throws std::system_error
  void Wake() const;
  int fd() const { return read_.get(); }

 private:
  UniqueFd read_;
  UniqueFd write_;
};

enum class Ready { kReady, kWoken, kTimedOut };

// Waits until fd has one of the events (POLLIN, POLLOUT; fd -1: waits only
// for the wake-up or the time-out); no time-out waits as long as it takes.
Ready WaitFor(int fd, short events, const WakePipe& wake,
              std::optional<std::chrono::nanoseconds> timeout);

enum class WriteEnd { kWritten, kWoken, kFailed };

// Writes every byte to a non-blocking descriptor. Sockets are written
// without SIGPIPE.
WriteEnd WriteAll(int fd, std::string_view bytes, const WakePipe& wake,
                  bool is_socket, std::string* error);

void SetNonBlocking(int fd);  // throws std::system_error

// The error of the last failed call, as "what: reason".
std::system_error LastError(const std::string& what);
// The reason alone.
std::string LastErrorText();

// A non-blocking socket of its own, not inherited by programs it starts;
// empty when the system refuses.
UniqueFd OpenSocket(int family, int type, int protocol);
// A listener that may take a port whose old connections linger, and no
// more.
bool AllowAddressReuse(int fd);
// The next waiting connection, non-blocking; empty when there is none.
UniqueFd AcceptConnection(int listener, sockaddr_storage* peer,
                          socklen_t* length);

enum class ConnectStart { kConnected, kInProgress, kFailed };
ConnectStart StartConnect(int fd, const sockaddr* address, socklen_t length);
// Why a connect that was in progress failed; empty when it succeeded.
std::string ConnectOutcome(int fd);

// What a read of a non-blocking descriptor gave.
struct ReadOutcome {
  long bytes = 0;      // read; 0 at the end of the stream
  bool again = false;  // nothing to read now
  std::string error;   // the reason when the read failed
};
ReadOutcome ReadSome(int fd, char* buffer, std::size_t size, bool is_socket);

// Ends a TCP connection with a FIN rather than a reset, so the peer reads
// every byte sent before it sees the end.
void CloseGently(UniqueFd& socket);

}  // namespace kolvar::sim
