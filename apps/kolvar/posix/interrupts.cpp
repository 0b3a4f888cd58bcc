// Interrupts on POSIX: SIGINT and SIGTERM blocked and read from a signalfd.
#include "interrupts.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kolvar::app {

struct Interrupts::State {
  int fd = -1;
};

Interrupts::Interrupts() : state_(std::make_shared<State>()) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocking has to come before the signalfd: an unblocked SIGINT or SIGTERM would take its
  // default action and end the process instead of waiting to be read. If either call fails, fd
  // stays negative and caught() answers false.
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  state_->fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

Interrupts::~Interrupts() {
  if (state_->fd >= 0) close(state_->fd);
}

bool Interrupts::caught() const { return state_->fd >= 0; }

Interrupts::Delivery Interrupts::Deliver(AppHost& host,
                                         std::function<void()> handler) {
  // Without a descriptor no watch is added, and the handler is dropped uncalled.
  if (state_->fd < 0) return Delivery(host, 0);
  return Delivery(
      host,
      host.AddWatch(state_->fd, POLLIN,
                    [fd = state_->fd, handler = std::move(handler)](short) {
                      // Read, so the watch goes quiet.
                      signalfd_siginfo info;
                      // The descriptor is nonblocking, so the loop stops once nothing is pending.
                      // Signals that arrived together lead to one handler call.
                      while (read(fd, &info, sizeof info) == sizeof info) {
                      }
                      handler();
                    }));
}

}  // namespace kolvar::app
