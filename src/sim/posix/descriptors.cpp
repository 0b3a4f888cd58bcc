// The simulator's descriptors on POSIX.
#include "sim/descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kolvar::sim {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Release empties the source before Reset closes the old descriptor, so the moved one has a
  // single owner throughout.
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// The new descriptor must not be the one already held: that one is closed first.
void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::system_error LastError(const std::string& what) {
  // Reads errno, so call it before anything else can overwrite the reason.
  return std::system_error(errno, std::generic_category(), what);
}

std::string LastErrorText() { return std::strerror(errno); }

UniqueFd OpenSocket(int family, int type, int protocol) {
  return UniqueFd(
      ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
}

bool AllowAddressReuse(int fd) {
  const int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

UniqueFd AcceptConnection(int listener, sockaddr_storage* peer,
                          socklen_t* length) {
  // An accepted socket does not take over the listener's non-blocking mode, so both flags are
  // asked for again. A failed accept gives -1, which is an empty UniqueFd.
  return UniqueFd(::accept4(listener, reinterpret_cast<sockaddr*>(peer), length,
                            SOCK_NONBLOCK | SOCK_CLOEXEC));
}

ConnectStart StartConnect(int fd, const sockaddr* address, socklen_t length) {
  if (::connect(fd, address, length) == 0) return ConnectStart::kConnected;
  // A non-blocking connect normally ends here; once the socket turns writable, ConnectOutcome
  // tells how it went.
  return errno == EINPROGRESS ? ConnectStart::kInProgress
                              : ConnectStart::kFailed;
}

std::string ConnectOutcome(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, so the reason can be fetched only once.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return LastErrorText();
  }
  return error == 0 ? std::string() : std::strerror(error);
}

ReadOutcome ReadSome(int fd, char* buffer, std::size_t size, bool) {
  const ssize_t n = ::read(fd, buffer, size);
  if (n >= 0) return {static_cast<long>(n), false, {}};
  // An interrupted read counts as nothing to read yet, so it is not mistaken for a failure or the
  // end of the stream.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    return {0, true, {}};
  }
  return {0, false, LastErrorText()};
}

WakePipe::WakePipe() {
  int fds[2];
  // Non-blocking, so that Wake cannot hang on a full pipe.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw LastError("cannot create the simulator's wake-up pipe");
  }
  read_.Reset(fds[0]);
  write_.Reset(fds[1]);
}

void WakePipe::Wake() const {
  const char byte = 1;
  // A full pipe is already awake; nothing else can go wrong here.
  [[maybe_unused]] const ssize_t n = ::write(write_.get(), &byte, 1);
}

Ready WaitFor(int fd, short events, const WakePipe& wake,
              std::optional<std::chrono::nanoseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  // A fixed deadline keeps interrupted polls from stretching the wait.
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point{};
  for (;;) {
    // poll skips a negative descriptor, which is how fd -1 waits for the wake-up alone.
    pollfd fds[2] = {{wake.fd(), POLLIN, 0}, {fd, events, 0}};
    int wait_ms = -1;
    if (timeout) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return Ready::kTimedOut;
      // Rounded up: a wait never ends before its time.
      wait_ms = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    const int n = ::poll(fds, 2, wait_ms);
    // A poll that fails for good is reported as a wake-up, so callers stop instead of looping on
    // the error. After EINTR both revents are still 0 and the loop goes round again.
    if (n < 0 && errno != EINTR) return Ready::kWoken;
    // Tested first, so a wake-up wins over a ready descriptor. The byte is left in the pipe, and
    // later waits that reach poll end too.
    if (fds[0].revents != 0) return Ready::kWoken;
    // Also true for POLLERR and POLLHUP, which poll reports unasked; the caller's next read or
    // write then shows the error.
    if (fd >= 0 && fds[1].revents != 0) return Ready::kReady;
  }
}

WriteEnd WriteAll(int fd, std::string_view bytes, const WakePipe& wake,
                  bool is_socket, std::string* error) {
  while (!bytes.empty()) {
    const ssize_t n = is_socket
                          ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                          : ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      // A write may take only part of the bytes; the rest goes in the next round.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(fd, POLLOUT, wake, std::nullopt) == Ready::kWoken) {
        return WriteEnd::kWoken;
      }
      continue;
    }
    if (error) *error = std::strerror(errno);
    return WriteEnd::kFailed;
  }
  return WriteEnd::kWritten;
}

void SetNonBlocking(int fd) {
  // The present flags are read first so that setting O_NONBLOCK keeps the others.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    throw LastError("cannot make a descriptor non-blocking");
  }
}

void CloseGently(UniqueFd& socket) {
  if (!socket) return;
  // Unread input at close would turn the FIN into a reset.
  char sink[256];
  // MSG_DONTWAIT ends the loop once the input is drained, even on a blocking socket.
  while (::recv(socket.get(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  ::shutdown(socket.get(), SHUT_WR);
  socket.Reset();
}

}  // namespace kolvar::sim
