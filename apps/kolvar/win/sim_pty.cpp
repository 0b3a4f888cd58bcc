#include "sim_pty.h"

#include <stdexcept>

namespace kolvar::app {

std::unique_ptr<sim::Transport> StartPtySimulator(sim::SimulatedScale&,
                                                  sim::EventLog, std::string*) {
  throw std::runtime_error(
      "Windows has no pseudo-terminals: serve the scale on TCP "
      "(--tcp-server), or behind a pair of virtual COM ports");
}

}  // namespace kolvar::app
