// Memory while a peer floods without a terminator: a child process answers
// the opening probe, then answers W with bytes that never end, until the
// control closes the link after its third failed reply; again a few times.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "measures.h"
#include "parts.h"

namespace kolvar::bench {
namespace {

constexpr int kCycles = 3;
const std::string kStatusReply = "\nB@@\r\x03";

// Answers S, and floods after W until the descriptor fails or hangs up.
// Returns when the line is gone.
void FloodLine(int fd) {
  const std::string flood(16384, 'x');
  bool flooding = false;
  for (;;) {
    pollfd p{fd, static_cast<short>(POLLIN | (flooding ? POLLOUT : 0)), 0};
    if (poll(&p, 1, 1000) < 0 && errno != EINTR) return;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
    if ((p.revents & POLLIN) != 0) {
      char command[64];
      const ssize_t n = read(fd, command, sizeof command);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        if (command[i] == 'S' && !flooding) {
          if (write(fd, kStatusReply.data(), kStatusReply.size()) < 0) return;
        }
        if (command[i] == 'W') flooding = true;
      }
    }
    if (flooding && (p.revents & POLLOUT) != 0) {
      if (write(fd, flood.data(), flood.size()) < 0 && errno != EAGAIN) {
        return;
      }
    }
  }
}

void ServeTcp(int listener) {
  signal(SIGPIPE, SIG_IGN);
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd < 0) continue;
    FloodLine(fd);
    close(fd);
  }
}

// The control opens and closes the slave; between openings the master
// reads a hang-up, so wait for the next one.
void ServePty(int master) {
  signal(SIGPIPE, SIG_IGN);
  for (;;) {
    FloodLine(master);
    usleep(5000);
  }
}

struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace

void Flood(const std::string& link, const Emit& emit) {
  Child child;
  PosixHost host;
  Kolvar k(host);
  k.InitProperties();
  if (link == "tcp") {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      throw std::runtime_error("the flooding peer cannot listen");
    }
    child.pid = fork();
    if (child.pid == 0) {
      ServeTcp(listener);
      _exit(0);
    }
    close(listener);
    k.SetCommType(kvTCPClient);
    k.SetRemoteHost("127.0.0.1");
    k.SetRemotePort(ntohs(a.sin_port));
  } else if (link == "pty") {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      throw std::runtime_error("cannot open a pseudo-terminal");
    }
    host.MapSerialPort(1, ptsname(master));
    child.pid = fork();
    if (child.pid == 0) {
      ServePty(master);
      _exit(0);
    }
    close(master);
    k.SetCommType(kvRS232);
    k.SetCommPort(1);
  } else {
    throw std::invalid_argument("flood takes tcp or pty, not " + link);
  }

  const auto open = [&] {
    int16_t assert_open = kTrue;
    if (k.ScaleOpen(assert_open) != 1) {
      throw std::runtime_error("the control did not open the " + link +
                               " link");
    }
  };
  // Idle: after a cycle of good requests, so what a request allocates for
  // itself counts as idle.
  open();
  std::string status;
  for (int i = 0; i < 3; ++i) k.GetStatus(status);
  int16_t close_link = kFalse;
  k.ScaleOpen(close_link);
  host.RunFor(0.1);
  const long idle = ResidentKiB();

  ResetPeakResident();
  float wt = 0;
  int failed = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    // Closed a while, so the peer sees the line go and stops flooding.
    host.RunFor(0.05);
    open();
    // The third failure in a row closes the link.
    for (int i = 0; i < 3; ++i) failed += k.GetStdWt(wt) ? 0 : 1;
  }
  const long peak = PeakResidentKiB();
  k.ScaleOpen(close_link);
  host.RunFor(0.1);
  const long after = ResidentKiB();
  emit({{"part", "flood"},
        {"link", link},
        {"failed_replies", failed},
        {"idle_kib", idle},
        {"peak_kib", peak},
        {"after_kib", after}});
}

}  // namespace kolvar::bench
