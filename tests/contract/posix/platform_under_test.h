// The POSIX platform as the contract suite sees it: the poll() host, and a
// pipe as the source a watch waits for.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "kolvar/posix_host.h"
#include "sim/pty_port.h"
#include "sim/simulated_scale.h"

namespace kolvar::contract {

using Host = PosixHost;

// Ready while a byte waits in the pipe.
class ReadySource {
 public:
  ReadySource() {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~ReadySource() {
    close(fds_[0]);
    close(fds_[1]);
  }
  ReadySource(const ReadySource&) = delete;
  ReadySource& operator=(const ReadySource&) = delete;

  // May be called from another thread.
  void MakeReady() {
    const char c = 'r';
    if (write(fds_[1], &c, 1) != 1) throw std::runtime_error("write");
  }
  void Consume() {
    char c = 0;
    if (read(fds_[0], &c, 1) != 1) throw std::runtime_error("read");
  }
  Host::WatchId Watch(Host& host, std::function<void()> handler,
                      Host::Delivery delivery = Host::Delivery::kAnyPass) {
    return host.AddWatch(
        fds_[0], POLLIN, [handler = std::move(handler)](short) { handler(); },
        delivery);
  }

 private:
  int fds_[2];
};

// A plain blocking TCP client on the loopback address.
class LoopbackClient {
 public:
  explicit LoopbackClient(int port)
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      throw std::runtime_error("connect");
    }
  }
  ~LoopbackClient() { close(fd_); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  // Waits for the next byte: true when the other end closed instead.
  bool ReadsEndOfStream() {
    char c = 0;
    return read(fd_, &c, 1) == 0;
  }

 private:
  int fd_;
};

// A simulated scale on a serial line: here on a pseudo-terminal the test
// makes, mapped to a port number of the host.
class ScaleLine {
 public:
  explicit ScaleLine(sim::Responder& scale) : pty_(scale) { pty_.Start(); }
  // Empty: the line is there.
  std::string Missing() const { return {}; }
  void MapTo(Host& host, int16_t port) {
    host.MapSerialPort(port, pty_.slave_path());
  }

 private:
  sim::PtyPort pty_;
};

}  // namespace kolvar::contract
