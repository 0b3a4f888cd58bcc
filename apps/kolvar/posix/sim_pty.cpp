#include "sim_pty.h"

#include "sim/pty_port.h"

namespace kolvar::app {

std::unique_ptr<sim::Transport> StartPtySimulator(sim::SimulatedScale& scale,
                                                  sim::EventLog log,
                                                  std::string* where) {
  auto pty = std::make_unique<sim::PtyPort>(scale, std::move(log));
  pty->Start();
  *where = "on the pseudo-terminal " + pty->slave_path() +
           " (open it as the serial port: --serial " + pty->slave_path() + ")";
  return pty;
}

}  // namespace kolvar::app
