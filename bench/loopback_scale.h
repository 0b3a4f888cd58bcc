// A scale on loopback TCP for the benchmarks: answers every command on
// every connection from its own threads, unless told to keep silent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace kolvar::bench {

// LF opens the reply, and CR followed by ETX (0x03) ends it, with a weight line ahead of the two
// status digits.
inline const std::string kWeightReply = "\n  12.34 lb\r\n00\r\x03";
inline const std::string kStatusReply = "\n00\r\x03";

// The accept thread and the connection threads are detached and keep using this object, so it has
// to outlive them.
class ScaleThread {
 public:
  ScaleThread() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still zero here, so bind picks a free one, which getsockname
    // reads back below.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 4) != 0) {
      std::perror("scale listen");
      std::exit(1);
    }
    socklen_t length = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    std::thread([this] { AcceptLoop(); }).detach();
  }
  int Port() const { return port_; }
  // Set by the benchmark's thread and read by the connection threads, hence atomic.
  std::atomic<bool> silent{false};

 private:
  void AcceptLoop() {
    for (;;) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::thread([this, fd] { Serve(fd); }).detach();
    }
  }
  void Serve(int fd) {
    std::string pending;
    char chunk[256];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(n));
      // A read may hold part of a command or several: "W\rS\rW" gets two replies, and the last W
      // stays pending until its CR comes.
      for (std::size_t cr; (cr = pending.find('\r')) != std::string::npos;) {
        const char letter = cr > 0 ? pending[cr - 1] : '?';
        pending.erase(0, cr + 1);
        // The command is already erased, so it gets no late reply once silent is cleared.
        if (silent) continue;
        const std::string& reply = letter == 'S' ? kStatusReply : kWeightReply;
        if (write(fd, reply.data(), reply.size()) < 0) break;
      }
    }
    close(fd);
  }
  int listener_ = -1;
  int port_ = 0;
};

}  // namespace kolvar::bench
