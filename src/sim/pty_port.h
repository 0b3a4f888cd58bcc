// The simulated scale behind a pseudo-terminal: the control opens the slave
// path as it would a serial port.
#pragma once

#include <mutex>
#include <string>

#include "sim/transport.h"

namespace kolvar::sim {

class PtyPort final : public Transport {
 public:
  explicit PtyPort(Responder& scale, EventLog log = {});
  ~PtyPort() override { Stop(); }

  // The device to open, after Start. The drop fault hangs the line up: the
  // terminal is closed and a new one opened, which this then names.
  std::string slave_path() const;

 private:
  void Open() override;
  void Serve(const WakePipe& wake) override;
  void Close() override;

  mutable std::mutex path_mutex_;
  std::string slave_path_;
  UniqueFd master_;
  // Held open so the master never reads a hang-up while no control has the
  // slave open.
  UniqueFd slave_hold_;
};

}  // namespace kolvar::sim
