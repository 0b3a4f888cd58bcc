// The POSIX platform as the contract suite sees it: the poll() host, and a
// pipe as the source a watch waits for.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "kolvar/posix_host.h"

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

}  // namespace kolvar::contract
