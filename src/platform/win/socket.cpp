#include "platform/win/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

// After winsock2.h, which must come before windows.h.
#include <iphlpapi.h>

#include <array>
#include <vector>

#include "base/scope_exit.h"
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
    : reactor_(reactor),
      held_error_(reactor, [this](int32_t number, const std::string& text) {
        RaiseError(number, text);
      }) {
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
  for (const auto& [id, s] : *pending_) closesocket(s);
  pending_->clear();
  WSACloseEvent(event_);
}

std::string WinSocket::Peer() const {
  return remote_host_ + " port " + std::to_string(remote_port_);
}

void WinSocket::SetLocalPort(int32_t port) {
  CheckPortNumber("LocalPort", port, 0);
  local_port_ = port;
}

void WinSocket::SetRemotePort(int32_t port) {
  CheckPortNumber("RemotePort", port, 0);
  remote_port_ = port;
}

void WinSocket::DropSocket() {
  if (watch_ != 0) reactor_.RemoveWatch(watch_);
  watch_ = 0;
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
  WSAResetEvent(event_);
}

void WinSocket::Close() {
  ++generation_;
  if (connect_timer_ != 0) reactor_.CancelTimer(connect_timer_);
  connect_timer_ = 0;
  held_error_.Drop();
  DropSocket();
  addresses_.clear();
  // Assigned, not cleared: a buffer that a flood grew gives its room back.
  received_ = std::string();
  reading_held_ = false;
  unsent_.clear();
  remote_ip_.clear();
  state_ = kClosed;
}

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

void WinSocket::Fail(int32_t number, const std::string& text) {
  if (connect_timer_ != 0) reactor_.CancelTimer(connect_timer_);
  connect_timer_ = 0;
  state_ = kError;
  // The socket of a failed connection is useless; a broken connection's
  // received bytes stay readable.
  if (watch_ != 0) reactor_.SetWatchEnabled(watch_, false);
  held_error_.Report(number, text, !received_.empty());
}

void WinSocket::RaiseError(int32_t number, const std::string& text) {
  reactor_.Post([this, alive = std::weak_ptr<bool>(alive_),
                 generation = generation_, number, text] {
    if (alive.expired() || generation != generation_ || !on_error_) return;
    const ErrorHandler handler = on_error_;
    // Numbers above 32767 arrive negative, as in the classic component.
    handler(static_cast<int16_t>(number), text);
  });
}

void WinSocket::PeerClosed() {
  reactor_.Post(
      [this, alive = std::weak_ptr<bool>(alive_), generation = generation_] {
        if (alive.expired() || generation != generation_ || !on_close_) return;
        const std::function<void()> handler = on_close_;
        handler();
      });
}

void WinSocket::Connect() {
  if (state_ != kClosed) {
    throw WrongSocketState("Connect", state_, "a closed socket");
  }
  CheckConnectTarget(remote_host_, remote_port_);
  const uint64_t generation = ++generation_;
  const auto port = static_cast<uint16_t>(remote_port_);
  connect_timer_ = reactor_.StartTimer(kConnectTimeoutSeconds, [this] {
    connect_timer_ = 0;
    DropSocket();
    Fail(WSAETIMEDOUT, "Connecting to " + Peer() + " timed out");
  });
  if (const auto address = NumericAddress(remote_host_, port)) {
    addresses_ = {*address};
    next_address_ = 0;
    state_ = kConnecting;
    TryNextAddress(WSAECONNREFUSED);
    return;
  }
  state_ = kResolvingHost;
  ResolveInBackground(
      remote_host_, port, reactor_.ThreadSafePoster(),
      [this, alive = std::weak_ptr<bool>(alive_), generation](Resolution r) {
        if (alive.expired() || generation != generation_) return;
        Resolved(std::move(r));
      });
}

void WinSocket::Resolved(Resolution r) {
  if (state_ != kResolvingHost) return;
  if (r.error != 0) {
    Fail(r.error, "Host not found: " + remote_host_ + " (" +
                      SystemErrorText(r.error) + ")");
    return;
  }
  state_ = kHostResolved;
  addresses_ = std::move(r.addresses);
  next_address_ = 0;
  state_ = kConnecting;
  TryNextAddress(WSAECONNREFUSED);
}

void WinSocket::TryNextAddress(int err) {
  DropSocket();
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
    DropSocket();
  }
  Fail(err, "Cannot connect to " + Peer() + ": " + SystemErrorText(err));
}

void WinSocket::Connected(SOCKET s) {
  if (connect_timer_ != 0) reactor_.CancelTimer(connect_timer_);
  connect_timer_ = 0;
  addresses_.clear();
  socket_ = s;
  sockaddr_storage peer{};
  int length = sizeof peer;
  remote_ip_ = getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == 0
                   ? AddressText(reinterpret_cast<sockaddr*>(&peer))
                   : "";
  state_ = kConnected;
  if (!Select(s, kConnectedEvents)) {
    const int err = WSAGetLastError();
    Fail(err, "Cannot wait for the data of the connection to " + remote_ip_ +
                  ": " + SystemErrorText(err));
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
      Fail(err, "The connection broke: " + SystemErrorText(err));
      return;
    }
  }
  if ((happened & (FD_READ | FD_CLOSE)) != 0) ReadAvailable();
  if ((happened & FD_CLOSE) != 0 && state_ == kConnected) {
    const int err = events.iErrorCode[FD_CLOSE_BIT];
    if (err != 0) {
      Fail(err, "The connection to " + remote_ip_ +
                    " broke: " + SystemErrorText(err));
    } else {
      // What arrived before the close stays readable.
      state_ = kPeerClosing;
      PeerClosed();
    }
  }
}

void WinSocket::OnAccept() {
  const std::weak_ptr<bool> alive = alive_;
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
        reactor_.StartTimer(
            kAcceptRetrySeconds, [this, alive, generation = generation_] {
              if (alive.expired() || generation != generation_ ||
                  state_ != kListening) {
                return;
              }
              reactor_.SetWatchEnabled(watch_, true);
              OnAccept();
            });
      }
      return;
    }
    // An accepted socket shares the listener's event selection: it is
    // its own until Accept takes it.
    WSAEventSelect(client, nullptr, 0);
    const std::shared_ptr<Pending> pending = pending_;
    const int32_t id = next_request_id_++;
    (*pending)[id] = client;
    ScopeExit refuse([pending, id] {
      const auto it = pending->find(id);
      if (it == pending->end()) return;
      closesocket(it->second);
      pending->erase(it);
    });
    if (on_connection_request_) {
      const ConnectionRequestHandler handler = on_connection_request_;
      handler(id);
    }
    if (alive.expired()) return;
  }
}

void WinSocket::Listen() {
  if (state_ != kClosed)
    throw WrongSocketState("Listen", state_, "a closed socket");
  CheckPortNumber("LocalPort", local_port_, 0);
  ++generation_;
  const auto port = static_cast<uint16_t>(local_port_);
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

void WinSocket::Accept(int32_t request_id) {
  if (state_ != kClosed)
    throw WrongSocketState("Accept", state_, "a closed socket");
  const auto it = pending_->find(request_id);
  if (it == pending_->end()) {
    throw ComponentError(error_number::kSocketInvalidOperation,
                         "No connection request " + std::to_string(request_id) +
                             " is waiting; Accept takes a request ID inside "
                             "its ConnectionRequest event");
  }
  const SOCKET s = it->second;
  pending_->erase(it);
  ++generation_;
  SetNoDelay(s);
  Connected(s);
}

void WinSocket::SendData(const std::string& data) {
  CheckCanSend(state_);
  if (unsent_.size() + data.size() > kSendLimit) {
    throw ComponentError(
        error_number::kNoBufferSpace,
        "Cannot send to " + RemoteHostIP() + ": the peer has not taken the " +
            std::to_string(unsent_.size()) + " bytes sent before");
  }
  unsent_ += data;
  if (const int err = FlushSend(); err != 0) {
    Fail(err, "The connection broke: " + SystemErrorText(err));
    throw ComponentError(
        err, "Cannot send to " + remote_ip_ + ": " + SystemErrorText(err));
  }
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
    Fail(err,
         "The connection to " + remote_ip_ + " broke: " + SystemErrorText(err));
    return;
  }
}

// The buffer goes with the bytes, so its room is given back once empty.
void WinSocket::GetData(std::string& data) {
  data = std::move(received_);
  received_ = std::string();
  if (reading_held_) ReadAvailable();
  // The bytes before the error have been taken: the error may follow them.
  held_error_.Release();
}

void WinSocket::GetData(std::string& data, int32_t max_len) {
  if (max_len <= 0 || static_cast<std::size_t>(max_len) >= received_.size()) {
    GetData(data);
    return;
  }
  const auto n = static_cast<std::size_t>(max_len);
  data.assign(received_, 0, n);
  received_.erase(0, n);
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
