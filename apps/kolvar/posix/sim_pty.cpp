/*
 * Puts a simulated scale on a serial-style line, either a new pseudo-terminal or an existing
 * terminal device. Both functions build the transport around the caller's responder, start it, and
 * only then write to where the text that tells the user how to reach it. The caller owns the
 * returned transport and learns of a failed start by exception, with where left unwritten.
 */
#include "sim_pty.h"

#include "sim/pty_port.h"
#include "sim/serial_line.h"

namespace kolvar::app {

std::unique_ptr<sim::Transport> StartPtySimulator(sim::Responder& responder,
                                                  sim::EventLog log,
                                                  const std::string& link,
                                                  std::string* where) {
  auto pty = std::make_unique<sim::PtyPort>(responder, std::move(log), link);
  pty->Start();
  // The link, when there is one, is the name to offer for --serial; otherwise it is the terminal's
  // own path.
  const std::string name = link.empty() ? pty->slave_path() : link;
  *where = "on the pseudo-terminal " + pty->slave_path() +
           (link.empty() ? "" : ", linked as " + link) +
           " (open it as the serial port: --serial " + name + ")";
  return pty;
}

std::unique_ptr<sim::Transport> StartSerialLineSimulator(
    sim::Responder& responder, const std::string& path,
    const std::string& settings, sim::EventLog log, std::string* where) {
  auto line = std::make_unique<sim::SerialLine>(responder, path, settings,
                                                std::move(log));
  line->Start();
  *where = "on the serial line " + path + " (" + settings + ")";
  return line;
}

}  // namespace kolvar::app
