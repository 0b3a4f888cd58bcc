/*
 * Makes SIGINT and SIGTERM readable from a descriptor: InterruptSignals blocks both so that they
 * stay pending, and ReadPendingSignals drains them until the nonblocking read has no whole record
 * left.
 */
#include "signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kolvar::app {

int InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
  return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

void ReadPendingSignals(int fd) {
  signalfd_siginfo info;
  while (read(fd, &info, sizeof info) == sizeof info) {
  }
}

}  // namespace kolvar::app
