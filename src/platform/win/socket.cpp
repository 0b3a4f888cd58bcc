#include "platform/win/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

// After winsock2.h, which must come before windows.h.
#include <iphlpapi.h>

#include <array>
#include <vector>

#include "kolvar/error.h"
#include "platform/common/socket_rules.h"
#include "platform/win/win_text.h"

namespace kolvar {

namespace {

constexpr long kConnectedEvents = FD_READ | FD_WRITE | FD_CLOSE;

void SetNoDelay(SOCKET s) {
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
             sizeof on);
}

std::string LocalAddressOf(SOCKET s) {
  sockaddr_storage address{};
  int length = sizeof address;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "";
  }
  return AddressText(reinterpret_cast<sockaddr*>(&address));
}

// The machine's own address: the first IPv4 address of an adapter that is
// up and not the loopback, else the first such IPv6 address.
std::string MachineAddress() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW;
       ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(
        AF_UNSPEC,
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
            GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return "127.0.0.1";
  std::string v4;
  std::string v6;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
       a != nullptr; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp ||
        a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
      continue;
    }
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* address = u->Address.lpSockaddr;
      if (address->sa_family == AF_INET && v4.empty()) {
        v4 = AddressText(address);
      } else if (address->sa_family == AF_INET6 && v6.empty()) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (!IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr)) v6 = AddressText(address);
      }
    }
  }
  if (!v4.empty()) return v4;
  if (!v6.empty()) return v6;
  return "127.0.0.1";
}

}  // namespace

std::unique_ptr<Socket> MakeWinSocket(WinReactor& reactor) {
  return std::make_unique<WinSocket>(reactor);
}

WinSocket::WinSocket(WinReactor& reactor)
    : SocketBase(reactor, [](SOCKET s) { closesocket(s); }) {
  EnsureWinsock();
  event_ = WSACreateEvent();
  if (event_ == WSA_INVALID_EVENT) {
    const int err = WSAGetLastError();
    throw ComponentError(
        err, "Cannot create the socket's event: " + SystemErrorText(err));
  }
}

WinSocket::~WinSocket() {
  Close();
  WSACloseEvent(event_);
}

WinSocket::SystemError WinSocket::Describe(int err) const {
  return {err, SystemErrorText(err)};
}

void WinSocket::ReleaseHandle() {
  if (watch_ != 0) reactor_.RemoveWatch(watch_);
  watch_ = 0;
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
  WSAResetEvent(event_);
}

void WinSocket::ForgetConnection() { reading_held_ = false; }

bool WinSocket::Select(SOCKET s, long events) {
  if (watch_ == 0) {
    try {
      watch_ = reactor_.AddWatch(event_, [this] { OnNetworkEvents(); });
    } catch (const Error&) {
      // The loop waits on no more handles: as a system out of sockets, so
      // each caller closes what it made and says so as for any failure.
      WSASetLastError(WSAEMFILE);
      return false;
    }
  }
  if (WSAEventSelect(s, event_, events) != 0) return false;
  reactor_.SetWatchEnabled(watch_, true);
  return true;
}

void WinSocket::StopWatching() {
  if (watch_ != 0) reactor_.SetWatchEnabled(watch_, false);
}

void WinSocket::StartConnect(uint16_t port) {
  if (const auto address = NumericAddress(remote_host_, port)) {
    ConnectTo({*address}, WSAECONNREFUSED);
    return;
  }
  state_ = kResolvingHost;
  ResolveInBackground(remote_host_, port, reactor_.ThreadSafePoster(),
                      [this, current = StillCurrent()](Resolution r) {
                        if (current()) Resolved(std::move(r));
                      });
}

void WinSocket::Resolved(Resolution r) {
  if (state_ != kResolvingHost) return;
  if (r.error != 0) {
    HostNotFound(r.error, SystemErrorText(r.error));
    return;
  }
  state_ = kHostResolved;
  ConnectTo(std::move(r.addresses), WSAECONNREFUSED);
}

void WinSocket::TryNextAddress(int err) {
  ReleaseHandle();
  while (next_address_ < addresses_.size()) {
    const SocketAddress& a = addresses_[next_address_++];
    const SOCKET s = socket(a.Family(), SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
      err = WSAGetLastError();
      continue;
    }
    SetNoDelay(s);
    // Also makes the socket non-blocking.
    if (!Select(s, FD_CONNECT)) {
      err = WSAGetLastError();
      closesocket(s);
      continue;
    }
    socket_ = s;
    if (connect(s, a.Get(), a.length) == 0) {
      Connected(s);
      return;
    }
    err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK) return;  // FD_CONNECT tells the outcome
    ReleaseHandle();
  }
  FailWith(err, "Cannot connect to " + Peer());
}

void WinSocket::Connected(SOCKET s) {
  CancelConnectTimer();
  addresses_.clear();
  socket_ = s;
  sockaddr_storage peer{};
  int length = sizeof peer;
  remote_ip_ = getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == 0
                   ? AddressText(reinterpret_cast<sockaddr*>(&peer))
                   : "";
  state_ = kConnected;
  if (!Select(s, kConnectedEvents)) {
    FailWith(WSAGetLastError(),
             "Cannot wait for the data of the connection to " + remote_ip_);
  }
}

void WinSocket::OnNetworkEvents() {
  if (socket_ == INVALID_SOCKET) {
    WSAResetEvent(event_);
    return;
  }
  WSANETWORKEVENTS events{};
  if (WSAEnumNetworkEvents(socket_, event_, &events) != 0) return;
  const long happened = events.lNetworkEvents;
  if ((happened & FD_CONNECT) != 0 && state_ == kConnecting) {
    const int err = events.iErrorCode[FD_CONNECT_BIT];
    if (err == 0) {
      Connected(socket_);
    } else {
      TryNextAddress(err);
    }
    return;
  }
  if ((happened & FD_ACCEPT) != 0 && state_ == kListening) OnAccept();
  if ((happened & FD_WRITE) != 0 && state_ == kConnected) {
    if (const int err = FlushSend(); err != 0) {
      FailWith(err, "The connection broke");
      return;
    }
  }
  if ((happened & (FD_READ | FD_CLOSE)) != 0) ReadAvailable();
  if ((happened & FD_CLOSE) != 0 && state_ == kConnected) {
    const int err = events.iErrorCode[FD_CLOSE_BIT];
    if (err != 0) {
      FailWith(err, "The connection to " + remote_ip_ + " broke");
    } else {
      // What arrived before the close stays readable.
      state_ = kPeerClosing;
      PeerClosed();
    }
  }
}

void WinSocket::OnAccept() {
  while (state_ == kListening) {
    const SOCKET client = accept(socket_, nullptr, nullptr);
    if (client == INVALID_SOCKET) {
      const int err = WSAGetLastError();
      if (err == WSAECONNRESET) continue;  // gone before it was taken
      if (err != WSAEWOULDBLOCK) {
        // Out of sockets or memory: the client stays queued and FD_ACCEPT
        // comes again at once, so look again a little later, not on every
        // pass of the loop.
        reactor_.SetWatchEnabled(watch_, false);
        reactor_.StartTimer(kAcceptRetrySeconds,
                            [this, current = StillCurrent()] {
                              if (!current() || state_ != kListening) return;
                              reactor_.SetWatchEnabled(watch_, true);
                              OnAccept();
                            });
      }
      return;
    }
    // An accepted socket shares the listener's event selection: it is
    // its own until Accept takes it.
    WSAEventSelect(client, nullptr, 0);
    if (!Offer(next_request_id_++, client)) return;
  }
}

void WinSocket::StartListening(uint16_t port) {
  // One dual-stack socket takes IPv4 and IPv6 clients; IPv4 alone where the
  // machine has no IPv6.
  SOCKET s = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_storage address{};
  int length = 0;
  if (s != INVALID_SOCKET) {
    const DWORD off = 0;
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY,
               reinterpret_cast<const char*>(&off), sizeof off);
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_any;
    a->sin6_port = htons(port);
    length = sizeof *a;
  } else {
    s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    a->sin_port = htons(port);
    length = sizeof *a;
  }
  auto failure = [&](const std::string& what) {
    const int err = WSAGetLastError();
    if (s != INVALID_SOCKET) closesocket(s);
    std::string text = "Cannot listen on port " + std::to_string(port) + ": " +
                       what + ": " + SystemErrorText(err);
    if (err == WSAEADDRINUSE) {
      text += "; another program listens there, choose another LocalPort";
    } else if (err == WSAEACCES) {
      text += "; the port is reserved or taken, choose another LocalPort";
    }
    return ComponentError(err, text);
  };
  if (s == INVALID_SOCKET) throw failure("cannot create a socket");
  // No SO_REUSEADDR, which on Windows would let this socket take over a
  // port another program listens on, and no SO_EXCLUSIVEADDRUSE, which
  // would refuse the port for minutes after a connection accepted from it
  // closed: a plain bind refuses a port in use and takes one whose last
  // connection is ending, so a link listens again at once.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    throw failure("bind");
  }
  if (listen(s, 8) != 0) throw failure("listen");
  length = sizeof address;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    local_port_ = AddressPort(reinterpret_cast<sockaddr*>(&address));
  }
  if (!Select(s, FD_ACCEPT)) throw failure("waiting for connections");
  socket_ = s;
  state_ = kListening;
}

void WinSocket::Adopt(SOCKET s) {
  SetNoDelay(s);
  Connected(s);
}

int WinSocket::FlushSend() {
  while (!unsent_.empty()) {
    const int n =
        send(socket_, unsent_.data(), static_cast<int>(unsent_.size()), 0);
    if (n > 0) {
      unsent_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    const int err = WSAGetLastError();
    // FD_WRITE comes when the system takes more.
    if (err == WSAEWOULDBLOCK) break;
    unsent_.clear();
    return err;
  }
  return 0;
}

void WinSocket::ReadAvailable() {
  std::array<char, 16384> chunk{};
  reading_held_ = false;
  // After the peer's close too: what it sent before, and the system still
  // holds, is read when the application has taken room for it.
  while (state_ == kConnected || state_ == kPeerClosing) {
    if (received_.size() >= kReceiveLimit) {
      // Taken up again when the application takes data: FD_READ is not
      // signalled again until a recv.
      reading_held_ = true;
      return;
    }
    const int n =
        recv(socket_, chunk.data(), static_cast<int>(chunk.size()), 0);
    if (n > 0) {
      received_.append(chunk.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      // What arrived before the close stays readable.
      if (state_ == kConnected) {
        state_ = kPeerClosing;
        PeerClosed();
      }
      return;
    }
    const int err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK) return;
    FailWith(err, "The connection to " + remote_ip_ + " broke");
    return;
  }
}

void WinSocket::ResumeReading() {
  if (reading_held_) ReadAvailable();
}

std::string WinSocket::LocalHostName() const {
  std::array<char, 256> name{};
  if (gethostname(name.data(), static_cast<int>(name.size()) - 1) != 0) {
    return "localhost";
  }
  return name.data();
}

std::string WinSocket::LocalIP() const {
  if (socket_ != INVALID_SOCKET &&
      (state_ == kConnected || state_ == kPeerClosing)) {
    const std::string local = LocalAddressOf(socket_);
    if (!local.empty()) return local;
  }
  return MachineAddress();
}

}  // namespace kolvar
