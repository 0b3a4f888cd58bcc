// The simulator behind a pseudo-terminal, where the system has them.
#pragma once

#include <memory>
#include <string>

#include "sim/transport.h"

namespace kolvar::app {

// Starts it; *where says how to reach it. Throws std::exception saying what
// failed, or that this system has no pseudo-terminals.
std::unique_ptr<sim::Transport> StartPtySimulator(sim::SimulatedScale& scale,
                                                  sim::EventLog log,
                                                  std::string* where);

}  // namespace kolvar::app
