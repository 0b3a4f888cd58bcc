/*
 * Drives one TCP connection or listener on a non-blocking descriptor, with the reactor calling
 * back when it is ready. A connect starts from a numeric address or a background lookup, works
 * through addresses_ and ends in Connected; a listener offers the clients it accepts to the base.
 * Once connected, OnDataReady fills received_ and FlushSend drains unsent_, and UpdateWatch
 * derives the wanted events from both buffers and state_. fd_ and watch_ belong together: the
 * watch goes before its descriptor is closed.
 */
#include "platform/posix/socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "kolvar/error.h"
#include "platform/common/socket_rules.h"
#include "platform/posix/socket_errors.h"

namespace kolvar {

namespace {

// Turns off Nagle's algorithm, so a short message leaves without waiting for earlier data to be
// acknowledged. A failure is ignored, as it costs only delay.
void SetNoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::string LocalAddressOf(int fd) {
  sockaddr_storage s{};
  socklen_t length = sizeof s;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length) != 0) {
    // Empty makes LocalIP fall back to the machine's address.
    return "";
  }
  return AddressText(reinterpret_cast<sockaddr*>(&s));
}

// The machine's own address: the first IPv4 address of an interface that is
// up and not the loopback, else the first such IPv6 address.
std::string MachineAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "127.0.0.1";
  std::string v4;
  std::string v6;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, so this test must come before sa_family
    // is read.
    if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_UP) == 0 ||
        (i->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    if (i->ifa_addr->sa_family == AF_INET && v4.empty()) {
      v4 = AddressText(i->ifa_addr);
    } else if (i->ifa_addr->sa_family == AF_INET6 && v6.empty()) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      // A link-local address is of use only together with its interface, so it is passed over and
      // v6 stays empty for a later one.
      if (!IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr)) v6 = AddressText(i->ifa_addr);
    }
  }
  freeifaddrs(list);
  if (!v4.empty()) return v4;
  if (!v6.empty()) return v6;
  return "127.0.0.1";
}

}  // namespace

std::unique_ptr<Socket> MakePosixSocket(PosixReactor& reactor) {
  return std::make_unique<PosixSocket>(reactor);
}

PosixSocket::PosixSocket(PosixReactor& reactor, SystemCalls& calls)
    : SocketBase(reactor, [](int fd) { ::close(fd); }), calls_(calls) {}

// Called here because in the base's destructor a virtual call no longer reaches this class's
// ReleaseHandle.
PosixSocket::~PosixSocket() { Close(); }

PosixSocket::SystemError PosixSocket::Describe(int err) const {
  return {WinsockErrorFromErrno(err), std::strerror(err)};
}

// The watch is removed first: once closed, the descriptor's number can be given to another file,
// which the old watch would then report on. Both fields are reset, so a second call does nothing.
void PosixSocket::ReleaseHandle() {
  if (watch_ != 0) reactor_.RemoveWatch(watch_);
  watch_ = 0;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Replaces the current watch, so a socket has one handler at a time. fd_ must be set before the
// call.
void PosixSocket::Watch(short events, void (PosixSocket::*handler)(short)) {
  if (watch_ != 0) reactor_.RemoveWatch(watch_);
  watch_ = reactor_.AddWatch(fd_, events,
                             [this, handler](short r) { (this->*handler)(r); });
}

// Keeps the watch but asks for no events, so UpdateWatch can turn it on again.
void PosixSocket::StopWatching() {
  if (watch_ != 0) reactor_.SetWatchEvents(watch_, 0);
}

void PosixSocket::StartConnect(uint16_t port) {
  if (const auto address = NumericAddress(remote_host_, port)) {
    ConnectTo({*address}, ECONNREFUSED);
    return;
  }
  state_ = kResolvingHost;
  // The answer comes back through the reactor's poster. current is asked before a member is
  // touched, so an answer that comes too late is dropped.
  ResolveInBackground(remote_host_, port, reactor_.ThreadSafePoster(),
                      [this, current = StillCurrent()](NameLookup r) {
                        if (current()) Resolved(std::move(r));
                      });
}

void PosixSocket::Resolved(NameLookup r) {
  if (state_ != kResolvingHost) return;
  if (r.gai_error != 0) {
    HostNotFound(WinsockErrorFromResolver(r.gai_error),
                 gai_strerror(r.gai_error));
    return;
  }
  state_ = kHostResolved;
  ConnectTo(std::move(r.addresses), ECONNREFUSED);
}

// err is the failure to report if no address is left, and each new failure replaces it. With two
// addresses, the first refusing and the second unreachable, FailWith gets the second's error.
void PosixSocket::TryNextAddress(int err) {
  ReleaseHandle();
  while (next_address_ < addresses_.size()) {
    // The index moves on before the attempt, so a later call from OnConnectReady continues with
    // the following address.
    const SocketAddress& a = addresses_[next_address_++];
    const int fd =
        socket(a.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      err = errno;
      continue;
    }
    SetNoDelay(fd);
    if (connect(fd, a.Get(), a.length) == 0) {
      // Connected clears addresses_, which leaves a dangling, so nothing may use it after this.
      Connected(fd);
      return;
    }
    if (errno == EINPROGRESS) {
      fd_ = fd;
      Watch(POLLOUT, &PosixSocket::OnConnectReady);
      return;
    }
    // Saved before close, which may overwrite errno.
    err = errno;
    close(fd);
  }
  FailWith(err, "Cannot connect to " + Peer());
}

// Writable means that the attempt has ended, not that it succeeded; SO_ERROR tells which.
void PosixSocket::OnConnectReady(short) {
  int err = 0;
  socklen_t length = sizeof err;
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
  if (err == 0) {
    // Gives up the watch and the field without closing, since ReleaseHandle would close the
    // descriptor that has just connected.
    const int fd = fd_;
    reactor_.RemoveWatch(watch_);
    watch_ = 0;
    fd_ = -1;
    Connected(fd);
    return;
  }
  if (err == EINPROGRESS || err == EALREADY) return;
  TryNextAddress(err);
}

void PosixSocket::Connected(int fd) {
  CancelConnectTimer();
  addresses_.clear();
  fd_ = fd;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // The peer may already be gone again, and then the address is left empty.
  remote_ip_ = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0
                   ? AddressText(reinterpret_cast<sockaddr*>(&peer))
                   : "";
  state_ = kConnected;
  Watch(POLLIN, &PosixSocket::OnDataReady);
}

// Works on a local descriptor and sets fd_ and state_ only after listen succeeds, so a failure
// closes what it opened and throws with both unchanged.
void PosixSocket::StartListening(uint16_t port) {
  // One dual-stack socket takes IPv4 and IPv6 clients; IPv4 alone where the
  // machine has no IPv6.
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_storage s{};
  socklen_t length = 0;
  if (fd >= 0) {
    const int off = 0;
    // The system's default for this option varies, so it is set explicitly; IPv4 clients then
    // arrive as mapped IPv6 addresses.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_any;
    a->sin6_port = htons(port);
    length = sizeof *a;
  } else {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    a->sin_port = htons(port);
    length = sizeof *a;
  }
  auto failure = [&](const std::string& what) {
    // Read first, because the close below may change errno.
    const int err = errno;
    if (fd >= 0) close(fd);
    std::string text = "Cannot listen on port " + std::to_string(port) + ": " +
                       what + ": " + std::strerror(err);
    if (err == EADDRINUSE) {
      text += "; another program listens there, choose another LocalPort";
    } else if (err == EACCES) {
      text += "; ports below 1024 need privileges, choose a higher LocalPort";
    }
    return ComponentError(WinsockErrorFromErrno(err), text);
  };
  if (fd < 0) throw failure("cannot create a socket");
  const int on = 1;
  // Lets the port be bound again while connections of an earlier listener still linger in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&s), length) != 0) {
    throw failure("bind");
  }
  if (listen(fd, 8) != 0) throw failure("listen");
  length = sizeof s;
  // With port 0 the kernel picks a free port, so the real number is read back.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length) == 0) {
    local_port_ = AddressPort(reinterpret_cast<sockaddr*>(&s));
  }
  fd_ = fd;
  state_ = kListening;
  Watch(POLLIN, &PosixSocket::OnListenReady);
}

// Accepts until the queue is empty, state_ leaves kListening or Offer returns false.
void PosixSocket::OnListenReady(short) {
  while (state_ == kListening) {
    const int client =
        accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
      // An aborted client left while it was queued; the next in line may still be good.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // Out of descriptors or memory: the client stays queued and the
        // listener readable, so look again a little later, not on every
        // pass of the loop.
        reactor_.SetWatchEvents(watch_, 0);
        reactor_.StartTimer(kAcceptRetrySeconds,
                            [this, current = StillCurrent()] {
                              // Listening may have ended before the timer fires, so both
                              // conditions are checked before watch_ is used.
                              if (!current() || state_ != kListening) return;
                              reactor_.SetWatchEvents(watch_, POLLIN);
                            });
      }
      return;
    }
    // The request ID is the connection's descriptor.
    if (!Offer(client, client)) return;
  }
}

void PosixSocket::Adopt(int fd) {
  SetNoDelay(fd);
  Connected(fd);
}

// Returns 0 also when the kernel's buffer is full. Of 10,000 bytes with 4,000 taken, the first
// 4,000 are erased and the next call offers 6,000; on EAGAIN these stay in unsent_ and UpdateWatch
// asks for POLLOUT.
int PosixSocket::FlushSend() {
  while (!unsent_.empty()) {
    // Without MSG_NOSIGNAL, sending to a connection the peer has closed raises SIGPIPE, which by
    // default ends the process.
    const ssize_t n = calls_.Send(fd_, unsent_.data(), unsent_.size(),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      unsent_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    const int err = errno;
    unsent_.clear();
    return err;
  }
  UpdateWatch();
  return 0;
}

// POLLIN is dropped at kReceiveLimit, so TCP's flow control slows the peer until the program
// reads. POLLOUT is asked for only with data waiting, as an idle socket is nearly always writable
// and would keep waking the loop. After the peer's close neither is set, since end of file stays
// readable for good.
void PosixSocket::UpdateWatch() {
  if (watch_ == 0) return;
  short events = 0;
  if (state_ == kConnected && received_.size() < kReceiveLimit) {
    events |= POLLIN;
  }
  if (state_ == kConnected && !unsent_.empty()) events |= POLLOUT;
  reactor_.SetWatchEvents(watch_, events);
}

void PosixSocket::OnDataReady(short revents) {
  // A send that fails still lets what the peer sent before it went be read.
  int send_error = 0;
  if ((revents & POLLOUT) != 0) send_error = FlushSend();
  if (send_error == 0 && (revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  // Left unset: it is written before it is read.
  std::array<char, 16384> chunk;
  while (state_ == kConnected && received_.size() < kReceiveLimit) {
    // Keeps received_ within the limit: with 100 bytes left, at most 100 are read although chunk
    // holds 16,384.
    const std::size_t room =
        std::min(chunk.size(), kReceiveLimit - received_.size());
    const ssize_t n = calls_.Recv(fd_, chunk.data(), room, MSG_DONTWAIT);
    if (n > 0) {
      received_.append(chunk.data(), static_cast<std::size_t>(n));
      // Less than asked for: the kernel holds no more now, so a further
      // call would only fail with EAGAIN; the next readiness comes by poll.
      if (static_cast<std::size_t>(n) < room) break;
      continue;
    }
    if (n == 0) {
      // What arrived before the close stays readable.
      state_ = kPeerClosing;
      PeerClosed();
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    FailWith(errno, "The connection to " + remote_ip_ + " broke");
    return;
  }
  if (send_error != 0) {
    FailWith(send_error, "The connection broke");
    return;
  }
  UpdateWatch();
}

std::string PosixSocket::LocalHostName() const {
  std::array<char, 256> name{};
  // The last byte stays zero, because a name cut to fit may come without its terminator.
  if (gethostname(name.data(), name.size() - 1) != 0) return "localhost";
  return name.data();
}

std::string PosixSocket::LocalIP() const {
  // A connection's own local address names the interface in use, which on a machine with several
  // may differ from MachineAddress.
  if (fd_ >= 0 && (state_ == kConnected || state_ == kPeerClosing)) {
    const std::string local = LocalAddressOf(fd_);
    if (!local.empty()) return local;
  }
  return MachineAddress();
}

}  // namespace kolvar
