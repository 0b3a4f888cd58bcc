// The simulated scale on an existing terminal device: one end of a socat
// pair, or a real serial adapter with a null-modem cable to the control's.
#pragma once

#include <string>

#include "sim/serial_timing.h"
#include "sim/transport.h"

namespace kolvar::sim {

class SerialLine final : public Transport {
 public:
  // settings: "baud,parity,data,stop" as the control's Settings, such as
  // "9600,E,7,1"; throws std::invalid_argument for a text it cannot use.
  SerialLine(SimulatedScale& scale, std::string path,
             const std::string& settings, EventLog log = {});
  ~SerialLine() override { Stop(); }

  const std::string& path() const { return path_; }

 private:
  void Open() override;
  void Serve(const WakePipe& wake) override;
  void Close() override { fd_.Reset(); }

  std::string path_;
  std::string settings_text_;
  SerialTiming settings_;
  UniqueFd fd_;
};

}  // namespace kolvar::sim
