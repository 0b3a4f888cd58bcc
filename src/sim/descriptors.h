// File descriptors for the transports: ownership, a wake-up pipe that ends
// any wait, and waits and writes that such a wake-up interrupts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

// Written once to end a transport: every wait below watches it.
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

// Waits until fd has one of the events (fd -1: waits only for the wake-up or
// the time-out); no time-out waits as long as it takes.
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

// Ends a TCP connection with a FIN rather than a reset, so the peer reads
// every byte sent before it sees the end.
void CloseGently(UniqueFd& socket);

}  // namespace kolvar::sim
