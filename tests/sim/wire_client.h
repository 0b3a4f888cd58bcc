// The test's end of a line: plain sockets and reads that give up after a
// generous guard instead of hanging a broken test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "sim/descriptors.h"

namespace kolvar::sim::testing {

inline constexpr int kGuardMs = 5000;

inline sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

inline UniqueFd ConnectTo(std::uint16_t port) {
  UniqueFd s(::socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in a = Loopback(port);
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a)) {
    s.Reset();
  }
  return s;
}

inline void Send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct Received {
  std::string bytes;
  int reads = 0;
  bool ended = false;  // end of file or a hang-up before a terminator
};

// Reads until CR ETX, the end of the line, or the guard.
inline Received ReadReply(int fd) {
  Received r;
  while (r.bytes.size() < 2 ||
         r.bytes.compare(r.bytes.size() - 2, 2, "\r\x03") != 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kGuardMs) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      r.ended = true;
      break;
    }
    r.bytes.append(buffer, static_cast<std::size_t>(n));
    ++r.reads;
  }
  return r;
}

inline std::string Exchange(int fd, std::string_view command) {
  Send(fd, command);
  return ReadReply(fd).bytes;
}

}  // namespace kolvar::sim::testing
