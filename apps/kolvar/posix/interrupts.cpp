// Interrupts on POSIX: SIGINT, SIGTERM and SIGHUP blocked and read from a
// signalfd; a pipe on standard output watched for the loss of its reader.
#include "interrupts.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <iostream>

namespace kolvar::app {

namespace {

std::atomic<bool> g_reader_gone{false};

bool OutputIsPipe() {
  struct stat st {};
  return fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
}

// A pipe's writing end reports POLLERR once no reader holds the pipe.
bool PipeReaderGone() {
  pollfd output{STDOUT_FILENO, 0, 0};
  return poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0;
}

}  // namespace

struct Interrupts::State {
  int fd = -1;
};

Interrupts::Interrupts() : state_(std::make_shared<State>()) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A closed terminal or an ended session: no one is left to stop the
  // command, and a simulator's link must not outlive it.
  sigaddset(&signals, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  state_->fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

Interrupts::~Interrupts() {
  if (state_->fd >= 0) close(state_->fd);
}

bool Interrupts::caught() const { return state_->fd >= 0; }

Interrupts::Delivery Interrupts::Deliver(AppHost& host,
                                         std::function<void()> handler) {
  auto shared = std::make_shared<std::function<void()>>(std::move(handler));
  AppHost::WatchId signals = 0;
  if (state_->fd >= 0) {
    signals =
        host.AddWatch(state_->fd, POLLIN, [fd = state_->fd, shared](short) {
          // Read, so the watch goes quiet.
          signalfd_siginfo info;
          while (read(fd, &info, sizeof info) == sizeof info) {
          }
          (*shared)();
        });
  }
  AppHost::WatchId output = 0;
  if (OutputIsPipe()) {
    // A pipe's writer never has priority data: asking for it leaves only
    // the POLLERR of a reader gone, where POLLOUT would wake every pass.
    auto id = std::make_shared<AppHost::WatchId>(0);
    output = host.AddWatch(STDOUT_FILENO, POLLPRI,
                           [&host, id, shared](short revents) {
                             if ((revents & POLLERR) == 0) return;
                             g_reader_gone = true;
                             // It would report the same on every pass.
                             host.RemoveWatch(*id);
                             (*shared)();
                           });
    *id = output;
  }
  return Delivery(host, signals, output);
}

bool OutputReaderGone() {
  if (g_reader_gone) return true;
  std::cout.flush();
  return !std::cout.good() && OutputIsPipe() && PipeReaderGone();
}

}  // namespace kolvar::app
