// The RS-232 link over the host's serial component.
#pragma once

#include "kolvar/serial_port.h"
#include "links/link.h"

namespace kolvar {

class SerialLink final : public Link {
 public:
  explicit SerialLink(SerialPort& port) : port_(port) {}

  std::string Discard() override;
  bool Send(const std::string& bytes) override;
  int32_t BytesWaiting() override;
  void Take(std::size_t most, std::string& buffer) override;
  bool Open(LinkOpening& opening) override;
  void Close() override;
  // A port opens at once: Begin opens it, and nothing is left to check.
  Progress Begin(LinkOpening& opening) override;
  Progress Check(LinkOpening&) override { return Progress::kOpen; }
  int32_t CheckIntervalMs() const override { return 0; }

 private:
  SerialPort& port_;
};

}  // namespace kolvar
