// The simulated scale listening for the control's TCP connection, as a
// scale's network interface does when the control is its client.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "sim/transport.h"

namespace kolvar::sim {

class TcpServer final : public Transport {
 public:
  // Port 0 lets the system choose; port() then tells which. Loopback unless
  // another address is named ("0.0.0.0" or "::" for every interface). One
  // connection is served at a time; the next waits in the backlog.
  TcpServer(Responder& scale, std::uint16_t port,
            std::string bind_address = "127.0.0.1", EventLog log = {});
  ~TcpServer() override { Stop(); }

  std::uint16_t port() const { return port_; }

 private:
  void Open() override;
  void Serve(const WakePipe& wake) override;
  void Close() override { listener_.Reset(); }

  std::string bind_address_;
  std::atomic<std::uint16_t> port_;
  UniqueFd listener_;
};

}  // namespace kolvar::sim
