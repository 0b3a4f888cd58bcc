// The socket component's rules on every platform: its states, what it
// refuses, the bytes it holds both ways, the connection requests it offers,
// the held error and the events it posts. A platform's socket derives from
// it and does only what calls its own system.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/scope_exit.h"
#include "kolvar/error.h"
#include "kolvar/socket.h"
#include "platform/common/held_socket_error.h"
#include "platform/common/socket_rules.h"

namespace kolvar {

// Reactor: the platform's event loop interface (StartTimer, CancelTimer,
// Post). Handle: the system's socket handle. Address: an address to
// connect to, as the platform's resolver gives it.
template <typename Reactor, typename Handle, typename Address>
class SocketBase : public Socket {
 public:
  // Received bytes beyond this wait in the system (the peer is slowed down
  // by TCP) until the application takes some. A reply is a few dozen bytes,
  // and the control gives up on 64 KiB without a terminator: a flood passes
  // through here a quarter of that at a time, so it grows no buffer that
  // stays behind.
  static constexpr std::size_t kReceiveLimit = 16 * 1024;
  static constexpr std::size_t kSendLimit = 1 << 20;
  // An empty receive buffer up to this size is kept for the next bytes.
  static constexpr std::size_t kKeptReceiveBytes = 1024;
  // A connect that has not completed by then fails with 10060.
  static constexpr double kConnectTimeoutSeconds = 21.0;

  SocketBase(const SocketBase&) = delete;
  SocketBase& operator=(const SocketBase&) = delete;

  int16_t State() const override { return state_; }
  void Close() override;
  void Connect() override;
  void Listen() override;
  void Accept(int32_t request_id) override;
  void SendData(const std::string& data) override;
  int32_t BytesReceived() const override {
    return static_cast<int32_t>(received_.size());
  }
  void GetData(std::string& data) override;
  void GetData(std::string& data, int32_t max_len) override;
  std::string RemoteHostIP() const override { return remote_ip_; }
  int32_t LocalPort() const override { return local_port_; }
  void SetLocalPort(int32_t port) override {
    CheckPortNumber("LocalPort", port, 0);
    local_port_ = port;
  }
  int32_t RemotePort() const override { return remote_port_; }
  void SetRemotePort(int32_t port) override {
    CheckPortNumber("RemotePort", port, 0);
    remote_port_ = port;
  }
  std::string RemoteHost() const override { return remote_host_; }
  void SetRemoteHost(const std::string& host) override { remote_host_ = host; }
  void SetOnConnectionRequest(ConnectionRequestHandler handler) override {
    on_connection_request_ = std::move(handler);
  }
  void SetOnError(ErrorHandler handler) override {
    on_error_ = std::move(handler);
  }
  void SetOnClose(std::function<void()> handler) override {
    on_close_ = std::move(handler);
  }

 protected:
  // A system error as the component reports it: its number in the classic
  // numbering, and the system's words for it.
  struct SystemError {
    int32_t number;
    std::string text;
  };
  using CloseHandle = void (*)(Handle);

  // close_handle closes a connection that was offered and not accepted.
  SocketBase(Reactor& reactor, CloseHandle close_handle)
      : reactor_(reactor),
        close_handle_(close_handle),
        held_error_(reactor, [this](int32_t number, const std::string& text) {
          RaiseError(number, text);
        }) {}
  // A derived socket closes itself first, while its system part is there.
  ~SocketBase() override {
    for (const auto& [id, handle] : *pending_) close_handle_(handle);
    pending_->clear();
  }

  // Closes the system's socket and forgets its watch.
  virtual void ReleaseHandle() = 0;
  // Forgets what the platform keeps of the connection, on Close.
  virtual void ForgetConnection() {}
  // Stops waiting for the failed connection's events.
  virtual void StopWatching() = 0;
  // Goes on with a checked Connect from kClosed: resolves remote_host_ and
  // connects to port (a late result checks StillCurrent).
  virtual void StartConnect(uint16_t port) = 0;
  // Goes on with a checked Listen: throws ComponentError when it cannot.
  virtual void StartListening(uint16_t port) = 0;
  // Tries the remaining addresses_ in order; err is why the last one
  // failed.
  virtual void TryNextAddress(int err) = 0;
  // Takes an accepted connection as this socket's own.
  virtual void Adopt(Handle handle) = 0;
  // Sends what the system takes of unsent_; the system's error, else 0.
  virtual int FlushSend() = 0;
  // The application took received bytes: there is room to read again.
  virtual void ResumeReading() = 0;
  virtual SystemError Describe(int system_error) const = 0;

  // Connects to each address in turn until one takes the connection;
  // refused is the system's error for a refused connection.
  void ConnectTo(std::vector<Address> addresses, int refused) {
    addresses_ = std::move(addresses);
    next_address_ = 0;
    state_ = kConnecting;
    TryNextAddress(refused);
  }
  void HostNotFound(int32_t number, const std::string& why) {
    Fail(number, "Host not found: " + remote_host_ + " (" + why + ")");
  }
  std::string Peer() const {
    return remote_host_ + " port " + std::to_string(remote_port_);
  }
  void CancelConnectTimer() {
    if (connect_timer_ != 0) reactor_.CancelTimer(connect_timer_);
    connect_timer_ = 0;
  }
  // Moves to the error state and raises Error on a later pass, unless the
  // socket is closed or reused meanwhile; held while received bytes wait.
  void Fail(int32_t number, const std::string& text);
  // Fail with the system's error: "what: the system's words".
  void FailWith(int system_error, const std::string& what) {
    const SystemError e = Describe(system_error);
    Fail(e.number, what + ": " + e.text);
  }
  // Raises Close on a later pass, unless the socket is closed or reused
  // meanwhile.
  void PeerClosed();
  // Offers a waiting connection to ConnectionRequest as request `id`; the
  // connection lives only as long as the event, unless the handler accepts
  // it. False when the handler destroyed the socket.
  bool Offer(int32_t id, Handle client);
  // True while the socket exists and no Close or new attempt came since
  // `generation`.
  std::function<bool()> StillCurrent() const {
    return
        [this, alive = std::weak_ptr<bool>(alive_), generation = generation_] {
          return !alive.expired() && generation == generation_;
        };
  }

  Reactor& reactor_;
  int16_t state_ = kClosed;
  // Changes on Close and on each Connect / Listen / Accept, so late results
  // of an earlier attempt are dropped.
  uint64_t generation_ = 0;
  std::string received_;
  std::string unsent_;
  std::string remote_ip_;
  int32_t local_port_ = 0;
  int32_t remote_port_ = 0;
  std::string remote_host_;
  std::vector<Address> addresses_;
  std::size_t next_address_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 private:
  // Connections offered to ConnectionRequest, by request ID; shared so the
  // clean-up after the event is safe if a handler destroyed the socket.
  using Pending = std::map<int32_t, Handle>;

  // Raises Error on a later pass, unless the socket is closed or reused
  // meanwhile.
  void RaiseError(int32_t number, const std::string& text);

  CloseHandle close_handle_;
  typename Reactor::TimerId connect_timer_ = 0;
  HeldSocketError<Reactor> held_error_;
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
  ConnectionRequestHandler on_connection_request_;
  ErrorHandler on_error_;
  std::function<void()> on_close_;
};

template <typename Reactor, typename Handle, typename Address>
void SocketBase<Reactor, Handle, Address>::Close() {
  ++generation_;
  CancelConnectTimer();
  held_error_.Drop();
  ReleaseHandle();
  addresses_.clear();
  ForgetConnection();
  // Assigned, not cleared: a buffer that a flood grew gives its room back.
  received_ = std::string();
  unsent_ = std::string();
  remote_ip_.clear();
  state_ = kClosed;
}

template <typename Reactor, typename Handle, typename Address>
void SocketBase<Reactor, Handle, Address>::Connect() {
  if (state_ != kClosed) {
    throw WrongSocketState("Connect", state_, "a closed socket");
  }
  CheckConnectTarget(remote_host_, remote_port_);
  ++generation_;
  connect_timer_ = reactor_.StartTimer(kConnectTimeoutSeconds, [this] {
    connect_timer_ = 0;
    ReleaseHandle();
    Fail(error_number::kTimedOut, "Connecting to " + Peer() + " timed out");
  });
  StartConnect(static_cast<uint16_t>(remote_port_));
}

template <typename Reactor, typename Handle, typename Address>
void SocketBase<Reactor, Handle, Address>::Listen() {
  if (state_ != kClosed) {
    throw WrongSocketState("Listen", state_, "a closed socket");
  }
  CheckPortNumber("LocalPort", local_port_, 0);
  ++generation_;
  StartListening(static_cast<uint16_t>(local_port_));
}

template <typename Reactor, typename Handle, typename Address>
void SocketBase<Reactor, Handle, Address>::Accept(int32_t request_id) {
  if (state_ != kClosed) {
    throw WrongSocketState("Accept", state_, "a closed socket");
  }
  const auto it = pending_->find(request_id);
  if (it == pending_->end()) {
    throw ComponentError(error_number::kSocketInvalidOperation,
                         "No connection request " + std::to_string(request_id) +
                             " is waiting; Accept takes a request ID inside "
                             "its ConnectionRequest event");
  }
  const Handle handle = it->second;
  pending_->erase(it);
  ++generation_;
  Adopt(handle);
}

template <typename Reactor, typename Handle, typename Address>
bool SocketBase<Reactor, Handle, Address>::Offer(int32_t id, Handle client) {
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<Pending> pending = pending_;
  (*pending)[id] = client;
  ScopeExit refuse([pending, id, close_handle = close_handle_] {
    const auto it = pending->find(id);
    if (it == pending->end()) return;
    close_handle(it->second);
    pending->erase(it);
  });
  if (on_connection_request_) {
    const ConnectionRequestHandler handler = on_connection_request_;
    handler(id);
  }
  return !alive.expired();
}

template <typename Reactor, typename Handle, typename Address>
void SocketBase<Reactor, Handle, Address>::SendData(const std::string& data) {
  CheckCanSend(state_);
  if (unsent_.size() + data.size() > kSendLimit) {
    throw ComponentError(
        error_number::kNoBufferSpace,
        "Cannot send to " + RemoteHostIP() + ": the peer has not taken the " +
            std::to_string(unsent_.size()) + " bytes sent before");
  }
  unsent_ += data;
  if (const int err = FlushSend(); err != 0) {
    const SystemError e = Describe(err);
    Fail(e.number, "The connection broke: " + e.text);
    throw ComponentError(e.number,
                         "Cannot send to " + remote_ip_ + ": " + e.text);
  }
}

// The bytes change hands without a copy, and the caller's buffer takes
// their place: a caller that keeps one buffer makes the two take turns, and
// no request allocates. A buffer that a flood grew is given back once empty.
template <typename Reactor, typename Handle, typename Address>
void SocketBase<Reactor, Handle, Address>::GetData(std::string& data) {
  data.swap(received_);
  if (received_.capacity() > kKeptReceiveBytes) {
    received_ = std::string();
  } else {
    received_.clear();
  }
  ResumeReading();
  // The bytes before the error have been taken: the error may follow them.
  held_error_.Release();
}

template <typename Reactor, typename Handle, typename Address>
void SocketBase<Reactor, Handle, Address>::GetData(std::string& data,
                                                   int32_t max_len) {
  if (max_len <= 0 || static_cast<std::size_t>(max_len) >= received_.size()) {
    GetData(data);
    return;
  }
  const auto n = static_cast<std::size_t>(max_len);
  data.assign(received_, 0, n);
  received_.erase(0, n);
  ResumeReading();
}

template <typename Reactor, typename Handle, typename Address>
void SocketBase<Reactor, Handle, Address>::Fail(int32_t number,
                                                const std::string& text) {
  CancelConnectTimer();
  state_ = kError;
  // The system socket of a failed connection is useless; a broken
  // connection's received bytes stay readable.
  StopWatching();
  held_error_.Report(number, text, !received_.empty());
}

template <typename Reactor, typename Handle, typename Address>
void SocketBase<Reactor, Handle, Address>::RaiseError(int32_t number,
                                                      const std::string& text) {
  reactor_.Post([this, current = StillCurrent(), number, text] {
    if (!current() || !on_error_) return;
    const ErrorHandler handler = on_error_;
    // Numbers above 32767 arrive negative, as in the classic component.
    handler(static_cast<int16_t>(number), text);
  });
}

template <typename Reactor, typename Handle, typename Address>
void SocketBase<Reactor, Handle, Address>::PeerClosed() {
  reactor_.Post([this, current = StillCurrent()] {
    if (!current() || !on_close_) return;
    const std::function<void()> handler = on_close_;
    handler();
  });
}

}  // namespace kolvar
