// The TCP socket component (Winsock1) on a Winsock 2 socket whose network
// events (WSAEventSelect) the loop waits for. Its error numbers are
// Winsock's own, the numbering host applications test for.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kolvar/socket.h"
#include "kolvar/win_reactor.h"
#include "platform/common/socket_base.h"
#include "platform/win/resolver.h"

namespace kolvar {

class WinSocket : public SocketBase<WinReactor, SOCKET, SocketAddress> {
 public:
  explicit WinSocket(WinReactor& reactor);
  ~WinSocket() override;

  std::string LocalHostName() const override;
  std::string LocalIP() const override;

 private:
  void ReleaseHandle() override;
  void ForgetConnection() override;
  void StopWatching() override;
  void StartConnect(uint16_t port) override;
  void StartListening(uint16_t port) override;
  void Adopt(SOCKET s) override;
  // Sends what the system takes; the Winsock error of a failure, else 0.
  int FlushSend() override;
  void ResumeReading() override;
  SystemError Describe(int err) const override;

  void TryNextAddress(int err) override;
  void Resolved(Resolution r);
  void Connected(SOCKET s);
  // Takes the socket into the loop's wait for these network events.
  bool Select(SOCKET s, long events);
  void OnNetworkEvents();
  void OnAccept();
  void ReadAvailable();

  SOCKET socket_ = INVALID_SOCKET;
  WSAEVENT event_ = WSA_INVALID_EVENT;
  WinReactor::WatchId watch_ = 0;
  // The system holds more than kReceiveLimit allowed to be taken.
  bool reading_held_ = false;
  int32_t next_request_id_ = 1;
};

}  // namespace kolvar
