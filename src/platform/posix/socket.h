// The TCP socket component (Winsock1) on a non-blocking BSD socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kolvar/posix_reactor.h"
#include "kolvar/socket.h"
#include "platform/common/socket_base.h"
#include "platform/posix/resolver.h"
#include "platform/posix/system_calls.h"

namespace kolvar {

// Supplies the system-call side of the socket: the overrides act on one descriptor and its watch,
// while the buffers, address list and state come from SocketBase.
class PosixSocket : public SocketBase<PosixReactor, int, SocketAddress> {
 public:
  explicit PosixSocket(PosixReactor& reactor,
                       SystemCalls& calls = RealSystemCalls());
  ~PosixSocket() override;

  std::string LocalHostName() const override;
  std::string LocalIP() const override;

 private:
  void ReleaseHandle() override;
  void StopWatching() override;
  void StartConnect(uint16_t port) override;
  void StartListening(uint16_t port) override;
  void Adopt(int fd) override;
  // Sends what the kernel takes; the errno of a failure, else 0.
  int FlushSend() override;
  // Reading pauses when UpdateWatch drops POLLIN at the limit; working the events out again
  // resumes it once received_ has shrunk.
  void ResumeReading() override { UpdateWatch(); }
  SystemError Describe(int err) const override;

  void TryNextAddress(int err) override;
  void Resolved(NameLookup r);
  void OnConnectReady(short revents);
  void Connected(int fd);
  void OnListenReady(short revents);
  void OnDataReady(short revents);
  void UpdateWatch();
  void Watch(short events, void (PosixSocket::*handler)(short));

  // Held by reference, so it must outlive the socket.
  SystemCalls& calls_;
  // -1 without a descriptor; during a connect it is set once an attempt is pending.
  int fd_ = -1;
  // 0 means no watch.
  PosixReactor::WatchId watch_ = 0;
};

}  // namespace kolvar
