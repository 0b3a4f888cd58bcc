// The simulated scale behind a pseudo-terminal: the control opens the slave
// path as it would a serial port.
#pragma once

#include <mutex>
#include <string>

#include "sim/transport.h"

namespace kolvar::sim {

class PtyPort final : public Transport {
 public:
  // link: a symbolic link kept pointing at the terminal, so that the control
  // opens the same name across hang-ups and restarts; empty for none. A
  // file of that name that is no symbolic link is never replaced, nor a
  // link that another simulator serves: each holds a lock on the file
  // link.lock, with its process number in it, while it runs. A link left
  // by one that was killed is taken over, its lock having died with it.
  // Start throws std::runtime_error when another simulator serves the link.
  explicit PtyPort(Responder& scale, EventLog log = {}, std::string link = {});
  ~PtyPort() override;

  // The device to open, after Start. The drop fault hangs the line up: the
  // terminal is closed and a new one opened, which this then names (and
  // the link then points at).
  std::string slave_path() const;
  const std::string& link() const { return link_; }

 private:
  void Open() override;
  void Serve(const WakePipe& wake) override;
  // Ends the terminal and removes the link, once the simulator stops.
  void Close() override;
  void CloseTerminal();
  // Points the link at the terminal in one step: it never names nothing
  // while the simulator runs.
  void UpdateLink(const std::string& target) const;
  void RemoveLink() const;
  void LockLink();
  void UnlockLink();

  std::string link_;
  UniqueFd link_lock_;

  mutable std::mutex path_mutex_;
  std::string slave_path_;
  UniqueFd master_;
  // Held open so the master never reads a hang-up while no control has the
  // slave open.
  UniqueFd slave_hold_;
};

}  // namespace kolvar::sim
