// The simulated scale connecting to a control that listens, retrying until
// it is connected or stopped, and again after each connection ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "sim/transport.h"

namespace kolvar::sim {

class TcpClient final : public Transport {
 public:
  TcpClient(Responder& scale, std::string host, std::uint16_t port,
            EventLog log = {},
            std::chrono::milliseconds retry = std::chrono::milliseconds(250));
  ~TcpClient() override { Stop(); }

  bool connected() const { return connected_; }

 private:
  void Open() override {}
  void Serve(const WakePipe& wake) override;
  void Close() override {}
  // A connected socket, or none when stopped or failed (error says why).
  UniqueFd Connect(const WakePipe& wake, bool* woken, std::string* error);

  std::string host_;
  std::uint16_t port_;
  std::chrono::milliseconds retry_;
  std::atomic<bool> connected_ = false;
};

}  // namespace kolvar::sim
