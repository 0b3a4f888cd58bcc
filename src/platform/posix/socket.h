// The TCP socket component (Winsock1) on a non-blocking BSD socket.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kolvar/posix_reactor.h"
#include "kolvar/socket.h"
#include "platform/common/held_socket_error.h"
#include "platform/posix/resolver.h"
#include "platform/posix/system_calls.h"

namespace kolvar {

class PosixSocket : public Socket {
 public:
  // Received bytes beyond this wait in the kernel (the peer is slowed down
  // by TCP) until the application takes some. A reply is a few dozen bytes,
  // and the control gives up on 64 KiB without a terminator: a flood passes
  // through here a quarter of that at a time, so it grows no buffer that
  // stays behind.
  static constexpr std::size_t kReceiveLimit = 16 * 1024;
  static constexpr std::size_t kSendLimit = 1 << 20;
  // A connect that has not completed by then fails with 10060.
  static constexpr double kConnectTimeoutSeconds = 21.0;

  explicit PosixSocket(PosixReactor& reactor,
                       SystemCalls& calls = RealSystemCalls());
  ~PosixSocket() override;
  PosixSocket(const PosixSocket&) = delete;
  PosixSocket& operator=(const PosixSocket&) = delete;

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
  std::string RemoteHostIP() const override;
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
  using Pending = std::map<int32_t, int>;

  std::string Peer() const;
  void Resolved(NameLookup r);
  // Tries the remaining addresses in order; err is why the last one failed.
  void TryNextAddress(int err);
  void OnConnectReady(short revents);
  void Connected(int fd);
  void OnListenReady(short revents);
  void OnDataReady(short revents);
  // Sends what the kernel takes; the errno of a failure, else 0.
  int FlushSend();
  void UpdateWatch();
  void Watch(short events, void (PosixSocket::*handler)(short));
  void DropDescriptor();
  // Moves to the error state and raises Error on a later pass, unless the
  // socket is closed or reused meanwhile; held while received bytes wait.
  void Fail(int32_t number, const std::string& text);
  // Raises Error on a later pass, unless the socket is closed or reused
  // meanwhile.
  void RaiseError(int32_t number, const std::string& text);
  // Raises Close on a later pass, unless the socket is closed or reused
  // meanwhile.
  void PeerClosed();

  PosixReactor& reactor_;
  SystemCalls& calls_;
  int16_t state_ = kClosed;
  int fd_ = -1;
  PosixReactor::WatchId watch_ = 0;
  PosixReactor::TimerId connect_timer_ = 0;
  // Changes on Close and on each Connect / Listen / Accept, so late results
  // of an earlier attempt are dropped.
  uint64_t generation_ = 0;
  std::vector<SocketAddress> addresses_;
  std::size_t next_address_ = 0;
  std::string received_;
  HeldSocketError<PosixReactor> held_error_;
  std::string unsent_;
  std::string remote_ip_;
  int32_t local_port_ = 0;
  int32_t remote_port_ = 0;
  std::string remote_host_;
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
  ConnectionRequestHandler on_connection_request_;
  ErrorHandler on_error_;
  std::function<void()> on_close_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kolvar
