#include "sim/pty_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <climits>

#include "sim/session.h"

namespace kolvar::sim {

PtyPort::PtyPort(Responder& scale, EventLog log)
    : Transport(scale, std::move(log)) {}

std::string PtyPort::slave_path() const {
  std::lock_guard lock(path_mutex_);
  return slave_path_;
}

void PtyPort::Open() {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) throw LastError("cannot open a pseudo-terminal");
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    throw LastError("cannot unlock the pseudo-terminal");
  }
  char path[PATH_MAX];
  if (::ptsname_r(master.get(), path, sizeof path) != 0) {
    throw LastError("cannot name the pseudo-terminal");
  }
  UniqueFd slave(::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) throw LastError(std::string("cannot open ") + path);
  // Raw: no echo of the replies back to the simulator, no line editing, no
  // CR to LF translation of the commands.
  termios raw{};
  if (::tcgetattr(slave.get(), &raw) != 0) {
    throw LastError(std::string("cannot read the settings of ") + path);
  }
  ::cfmakeraw(&raw);
  if (::tcsetattr(slave.get(), TCSANOW, &raw) != 0) {
    throw LastError(std::string("cannot make ") + path + " raw");
  }
  SetNonBlocking(master.get());
  master_ = std::move(master);
  slave_hold_ = std::move(slave);
  std::lock_guard lock(path_mutex_);
  slave_path_ = path;
}

void PtyPort::Close() {
  master_.Reset();
  slave_hold_.Reset();
}

void PtyPort::Serve(const WakePipe& wake) {
  Log("serving on " + slave_path());
  for (;;) {
    const SessionResult r = ServeConnection(scale_, master_.get(), wake, false);
    if (r.end == SessionEnd::kStopped) return;
    if (r.end == SessionEnd::kPeerClosed) {
      Log("the pseudo-terminal failed" +
          (r.detail.empty() ? std::string() : ": " + r.detail));
      return;
    }
    // The drop fault: hang the line up and come back on a fresh terminal.
    const std::string old_path = slave_path();
    Close();
    try {
      Open();
    } catch (const std::system_error& e) {
      Log("hung up " + old_path + " and " + e.what());
      return;
    }
    Log("hung up " + old_path + " mid-reply; now serving on " + slave_path());
  }
}

}  // namespace kolvar::sim
