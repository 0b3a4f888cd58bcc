// The TCP socket component (Winsock1) on a Winsock 2 socket whose network
// events (WSAEventSelect) the loop waits for. Its error numbers are
// Winsock's own, the numbering host applications test for.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kolvar/socket.h"
#include "kolvar/win_reactor.h"
#include "platform/common/held_socket_error.h"
#include "platform/win/resolver.h"

namespace kolvar {

class WinSocket : public Socket {
 public:
  // Received bytes beyond this wait in the system (the peer is slowed down
  // by TCP) until the application takes some. A reply is a few dozen bytes,
  // and the control gives up on 64 KiB without a terminator: a flood passes
  // through here a quarter of that at a time.
  static constexpr std::size_t kReceiveLimit = 16 * 1024;
  static constexpr std::size_t kSendLimit = 1 << 20;
  // A connect that has not completed by then fails with 10060.
  static constexpr double kConnectTimeoutSeconds = 21.0;

  explicit WinSocket(WinReactor& reactor);
  ~WinSocket() override;
  WinSocket(const WinSocket&) = delete;
  WinSocket& operator=(const WinSocket&) = delete;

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
  std::string LocalHostName() const override;
  std::string LocalIP() const override;
  std::string RemoteHostIP() const override { return remote_ip_; }
  int32_t LocalPort() const override { return local_port_; }
  void SetLocalPort(int32_t port) override;
  int32_t RemotePort() const override { return remote_port_; }
  void SetRemotePort(int32_t port) override;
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

 private:
  // Connections offered to ConnectionRequest, by request ID; shared so the
  // clean-up after the event is safe if a handler destroyed the socket.
  using Pending = std::map<int32_t, SOCKET>;

  std::string Peer() const;
  void Resolved(Resolution r);
  // Tries the remaining addresses in order; err is why the last one failed.
  void TryNextAddress(int err);
  void Connected(SOCKET s);
  // Takes the socket into the loop's wait for these network events.
  bool Select(SOCKET s, long events);
  void OnNetworkEvents();
  void OnAccept();
  void ReadAvailable();
  // Sends what the system takes; the Winsock error of a failure, else 0.
  int FlushSend();
  void DropSocket();
  // Moves to the error state and raises Error on a later pass, unless the
  // socket is closed or reused meanwhile; held while received bytes wait.
  void Fail(int32_t number, const std::string& text);
  // Raises Error on a later pass, unless the socket is closed or reused
  // meanwhile.
  void RaiseError(int32_t number, const std::string& text);
  // Raises Close on a later pass, unless the socket is closed or reused
  // meanwhile.
  void PeerClosed();

  WinReactor& reactor_;
  int16_t state_ = kClosed;
  SOCKET socket_ = INVALID_SOCKET;
  WSAEVENT event_ = WSA_INVALID_EVENT;
  WinReactor::WatchId watch_ = 0;
  WinReactor::TimerId connect_timer_ = 0;
  // Changes on Close and on each Connect / Listen / Accept, so late results
  // of an earlier attempt are dropped.
  uint64_t generation_ = 0;
  std::vector<SocketAddress> addresses_;
  std::size_t next_address_ = 0;
  std::string received_;
  HeldSocketError<WinReactor> held_error_;
  // The system holds more than kReceiveLimit allowed to be taken.
  bool reading_held_ = false;
  std::string unsent_;
  std::string remote_ip_;
  int32_t local_port_ = 0;
  int32_t remote_port_ = 0;
  std::string remote_host_;
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
  int32_t next_request_id_ = 1;
  ConnectionRequestHandler on_connection_request_;
  ErrorHandler on_error_;
  std::function<void()> on_close_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kolvar
