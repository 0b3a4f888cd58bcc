/*
 * Refuses both kinds of simulated line on Windows: each function throws std::runtime_error before
 * it touches an argument, so no transport is returned and the message names TCP as the way to go
 * on.
 */
#include "sim_pty.h"

#include <stdexcept>

namespace kolvar::app {

std::unique_ptr<sim::Transport> StartPtySimulator(sim::Responder&,
                                                  sim::EventLog,
                                                  const std::string&,
                                                  std::string*) {
  throw std::runtime_error(
      "Windows has no pseudo-terminals: serve the scale on TCP "
      "(--tcp-server), or behind a pair of virtual COM ports");
}

// The parameters are unnamed because the outcome does not depend on the line asked for.
std::unique_ptr<sim::Transport> StartSerialLineSimulator(sim::Responder&,
                                                         const std::string&,
                                                         const std::string&,
                                                         sim::EventLog,
                                                         std::string*) {
  throw std::runtime_error(
      "kolvar sim serves a serial line on Linux only: on Windows serve the "
      "scale on TCP (--tcp-server)");
}

}  // namespace kolvar::app
