// The simulator's descriptors on Windows: Winsock sockets, waited on with
// WSAPoll.
#include "sim/descriptors.h"

#include <windows.h>

#include <mutex>
#include <vector>

namespace kolvar::sim {
namespace {

SOCKET AsSocket(int fd) {
  return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd);
}

int AsFd(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }

void StartWinsock() {
  // The result is kept, so after a failed start each later call throws the same error instead of
  // going on without Winsock.
  static std::once_flag once;
  static int error = 0;
  std::call_once(once, [] {
    WSADATA data;
    // Never cleaned up: the transports may run until the process ends.
    error = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (error != 0) {
    throw std::system_error(error, std::system_category(),
                            "cannot start Windows Sockets");
  }
}

std::string TextOf(int code) { return std::system_category().message(code); }

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Ownership moves: other is left at -1, and the socket held here is closed before the new one is
  // taken over.
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  // Must not be passed the descriptor already held: it would be closed and then kept.
  if (fd_ >= 0) ::closesocket(AsSocket(fd_));
  fd_ = fd;
}

std::system_error LastError(const std::string& what) {
  // Reads the calling thread's last Winsock error, so call it before another socket call can
  // replace that value.
  return std::system_error(WSAGetLastError(), std::system_category(), what);
}

std::string LastErrorText() { return TextOf(WSAGetLastError()); }

WakePipe::WakePipe() {
  StartWinsock();
  // A pipe's handle cannot join a WSAPoll: the wake-up is a byte on a
  // loopback connection instead.
  UniqueFd listener = OpenSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // The port is left at 0, so bind picks a free one. getsockname then writes it into address,
  // which the connect below needs.
  if (!listener ||
      ::bind(AsSocket(listener.get()), reinterpret_cast<sockaddr*>(&address),
             length) != 0 ||
      ::listen(AsSocket(listener.get()), 1) != 0 ||
      ::getsockname(AsSocket(listener.get()),
                    reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw LastError("cannot create the simulator's wake-up connection");
  }
  write_ = OpenSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The socket is non-blocking, so a connect still in progress is accepted here, and the listener
  // turning readable shows that the connection has arrived.
  if (!write_ ||
      StartConnect(write_.get(), reinterpret_cast<sockaddr*>(&address),
                   length) == ConnectStart::kFailed ||
      WaitFor(listener.get(), POLLIN, *this, std::chrono::seconds(5)) !=
          Ready::kReady) {
    throw LastError("cannot connect the simulator's wake-up connection");
  }
  read_ = AcceptConnection(listener.get(), nullptr, nullptr);
  if (!read_) throw LastError("cannot accept the simulator's wake-up");
}

void WakePipe::Wake() const {
  // WaitFor leaves this byte unread, so while it is pending later waits on the same object end as
  // woken too.
  const char byte = 1;
  // A full connection is already awake; nothing else can go wrong here.
  ::send(AsSocket(write_.get()), &byte, 1, 0);
}

// Waits until fd is ready, the wake-up arrives or the timeout runs out. With a negative fd it is a
// delay that a wake-up can cut short; without a timeout only the first two can end it.
Ready WaitFor(int fd, short events, const WakePipe& wake,
              std::optional<std::chrono::nanoseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so further turns of the loop do not lengthen the wait.
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point{};
  for (;;) {
    WSAPOLLFD fds[2] = {{AsSocket(wake.fd()), POLLIN, 0},
                        {AsSocket(fd), events, 0}};
    // Before the wake-up connection exists (while it is made) only fd is
    // waited on.
    WSAPOLLFD* first = wake.fd() < 0 ? &fds[1] : &fds[0];
    // The entries in use lie side by side from first: both of them, the wake-up alone or fd alone.
    const ULONG count = (wake.fd() < 0 ? 0 : 1) + (fd >= 0 ? 1 : 0);
    int wait_ms = -1;
    if (timeout) {
      const auto left = deadline - Clock::now();
      // A poll that ran out of time comes round to this check. A timeout of zero or less ends here
      // without polling.
      if (left <= Clock::duration::zero()) return Ready::kTimedOut;
      // Rounded up: a wait never ends before its time.
      wait_ms = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    if (count == 0) {
      // WSAPoll needs a socket; a bare delay sleeps.
      Sleep(wait_ms < 0 ? INFINITE : static_cast<DWORD>(wait_ms));
      continue;
    }
    const int n = WSAPoll(first, count, wait_ms);
    // A failed poll is reported as a wake-up, so WriteAll stops instead of polling again.
    if (n < 0) return Ready::kWoken;
    // Tested before fd, so steady traffic on the line cannot hold back a wake-up.
    if (wake.fd() >= 0 && fds[0].revents != 0) return Ready::kWoken;
    // revents can also carry an error or hang-up, so kReady does not promise success; the next
    // socket call tells.
    if (fd >= 0 && fds[1].revents != 0) return Ready::kReady;
  }
}

WriteEnd WriteAll(int fd, std::string_view bytes, const WakePipe& wake, bool,
                  std::string* error) {
  while (!bytes.empty()) {
    // A send may take only part: if 600 of 1000 bytes go out, the next turn offers the remaining
    // 400.
    const int n =
        ::send(AsSocket(fd), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int code = WSAGetLastError();
    if (code == WSAEWOULDBLOCK) {
      // There is no time limit: a peer that stops reading holds the write here until the wake-up
      // or a socket error.
      if (WaitFor(fd, POLLOUT, wake, std::nullopt) == Ready::kWoken) {
        return WriteEnd::kWoken;
      }
      continue;
    }
    if (error) *error = TextOf(code);
    return WriteEnd::kFailed;
  }
  return WriteEnd::kWritten;
}

void SetNonBlocking(int fd) {
  u_long on = 1;
  if (::ioctlsocket(AsSocket(fd), FIONBIO, &on) != 0) {
    throw LastError("cannot make a socket non-blocking");
  }
}

UniqueFd OpenSocket(int family, int type, int protocol) {
  StartWinsock();
  const SOCKET s =
      ::WSASocketW(family, type, protocol, nullptr, 0,
                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  UniqueFd fd(AsFd(s));
  // WriteAll, ReadSome and StartConnect rely on WSAEWOULDBLOCK in place of blocking. A failed open
  // returns an empty UniqueFd, while a failure to switch the mode throws.
  if (fd) SetNonBlocking(fd.get());
  return fd;
}

bool AllowAddressReuse(int fd) {
  // Windows's SO_REUSEADDR would let a second listener share the port;
  // exclusive use is what a listener elsewhere gets by default.
  const BOOL on = TRUE;
  return ::setsockopt(AsSocket(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                      reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

UniqueFd AcceptConnection(int listener, sockaddr_storage* peer,
                          socklen_t* length) {
  const SOCKET s =
      ::accept(AsSocket(listener), reinterpret_cast<sockaddr*>(peer), length);
  UniqueFd fd(AsFd(s));
  if (fd) SetNonBlocking(fd.get());
  return fd;
}

ConnectStart StartConnect(int fd, const sockaddr* address, socklen_t length) {
  if (::connect(AsSocket(fd), address, length) == 0) {
    return ConnectStart::kConnected;
  }
  // Winsock reports a connect that is still under way as WSAEWOULDBLOCK; ConnectOutcome can read
  // its result once it has finished.
  return WSAGetLastError() == WSAEWOULDBLOCK ? ConnectStart::kInProgress
                                             : ConnectStart::kFailed;
}

std::string ConnectOutcome(int fd) {
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(AsSocket(fd), SOL_SOCKET, SO_ERROR,
                   reinterpret_cast<char*>(&error), &length) != 0) {
    return LastErrorText();
  }
  // SO_ERROR holds the result of a finished connect; empty text means success.
  return error == 0 ? std::string() : TextOf(error);
}

ReadOutcome ReadSome(int fd, char* buffer, std::size_t size, bool) {
  const int n = ::recv(AsSocket(fd), buffer, static_cast<int>(size), 0);
  // Zero bytes with no flag and no text means that the peer has ended its side; the flag marks a
  // read that would have blocked, and the text a failure.
  if (n >= 0) return {n, false, {}};
  const int code = WSAGetLastError();
  if (code == WSAEWOULDBLOCK) return {0, true, {}};
  return {0, false, TextOf(code)};
}

void CloseGently(UniqueFd& socket) {
  if (!socket) return;
  // Unread input at close would turn the FIN into a reset.
  char sink[256];
  // Ends when no input is waiting only because the socket is non-blocking; a blocking one would
  // wait for the peer here.
  while (::recv(AsSocket(socket.get()), sink, sizeof sink, 0) > 0) {
  }
  ::shutdown(AsSocket(socket.get()), SD_SEND);
  socket.Reset();
}

}  // namespace kolvar::sim
