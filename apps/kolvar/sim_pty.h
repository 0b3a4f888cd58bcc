// The simulator on a local serial line: behind a pseudo-terminal, or on a
// terminal device, where the system has them.
#pragma once

#include <memory>
#include <string>

#include "sim/responder.h"
#include "sim/transport.h"

namespace kolvar::app {

// Starts it behind a new pseudo-terminal, with a symbolic link `link` to it
// unless that is empty; *where says how to reach it. Throws std::exception
// saying what failed, or that this system has no pseudo-terminals.
std::unique_ptr<sim::Transport> StartPtySimulator(sim::Responder& responder,
                                                  sim::EventLog log,
                                                  const std::string& link,
                                                  std::string* where);

// Starts it on the terminal device `path`, with the line settings
// `settings` ("9600,N,8,1"); *where says what it serves. Throws as above.
std::unique_ptr<sim::Transport> StartSerialLineSimulator(
    sim::Responder& responder, const std::string& path,
    const std::string& settings, sim::EventLog log, std::string* where);

}  // namespace kolvar::app
