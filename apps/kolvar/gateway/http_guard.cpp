/*
 * Relays TCP connections between outside clients and a server on a loopback port, all on one
 * thread built around poll. The constructor opens the listening socket and an eventfd before it
 * starts that thread; the destructor sets a flag and writes the eventfd to end the loop. An
 * accepted client is paired with a second socket to the inner port and two buffers, one for each
 * direction, which the loop fills from one socket and empties into the other. Sockets and buffers
 * belong to the loop alone, while the map from relay port to client address is shared with callers
 * of ClientOf under mutex_.
 */
#include "gateway/http_guard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <stdexcept>
#include <vector>

namespace kolvar::gateway {
namespace {

// Bytes in flight each way on one connection.
constexpr std::size_t kBufferBytes = 16 * 1024;
// A connection that moves no byte for this long is dropped: a client that
// stopped reading would otherwise keep its place for good. Longer than a
// command's wait for its reply; an event stream sends a comment every 2 s.
constexpr auto kIdleLimit = std::chrono::seconds(15);
using Clock = std::chrono::steady_clock;

std::string Address(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr,
              text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6,
              &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
              sizeof text);
  }
  return text;
}

int LocalPort(int fd) {
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    return 0;
  }
  if (local.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
}

}  // namespace

// One client's connection and its partner to the inner server. Each flag changes at most once, so
// a pair goes from connecting through relaying to closing and never back.
struct HttpGuard::Pair {
  int client = -1;
  int server = -1;
  std::string up;    // client to server
  std::string down;  // server to client
  // Counts all bytes received from the client, those that Run drops included.
  std::size_t inbound = 0;
  bool connecting = true;
  bool client_done = false;  // sent all it will
  bool server_done = false;
  bool half_closed = false;
  int relay_port = 0;
  Clock::time_point moved = Clock::now();
};

HttpGuard::HttpGuard(const std::string& address, int port, int inner_port)
    : inner_port_(inner_port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const std::string where =
      "http: cannot listen on " + address + " port " + service;
  if (const int error =
          getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
      error != 0) {
    throw std::runtime_error(where + ": " + gai_strerror(error) +
                             "; change address in [http]");
  }
  std::string why = "no address";
  // Stops at the first address that both binds and listens; why keeps the latest error for the
  // case that none does.
  for (addrinfo* a = found; a != nullptr && listen_fd_ < 0; a = a->ai_next) {
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
               a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    const int yes = 1;
    // Lets a restarted gateway bind the port while connections of the former run are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 64) != 0) {
      why = std::strerror(errno);
      close(fd);
      continue;
    }
    listen_fd_ = fd;
  }
  freeaddrinfo(found);
  if (listen_fd_ < 0) {
    throw std::runtime_error(where + ": " + why +
                             "; change address or port in [http]");
  }
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    // The destructor does not run when the constructor throws, so the listening socket is closed
    // here.
    close(listen_fd_);
    throw std::runtime_error(std::string("http: no descriptor for its stop: ") +
                             std::strerror(errno));
  }
  // Started last, since Run reads both descriptors without a lock.
  thread_ = std::thread([this] { Run(); });
}

HttpGuard::~HttpGuard() {
  // The flag is set before the write, so the woken loop finds it set. The descriptors are closed
  // only after the join because Run polls them until then.
  stopping_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  thread_.join();
  close(wake_fd_);
  close(listen_fd_);
}

std::string HttpGuard::ClientOf(int relay_port) const {
  std::lock_guard lock(mutex_);
  const auto it = clients_.find(relay_port);
  return it == clients_.end() ? "" : it->second;
}

void HttpGuard::Run() {
  std::list<Pair> pairs;
  // Forgets the pair's port, closes its sockets and returns the element after it, so that a loop
  // over the pairs can go on from there.
  const auto drop = [&](std::list<Pair>::iterator it) {
    if (it->relay_port != 0) {
      std::lock_guard lock(mutex_);
      clients_.erase(it->relay_port);
    }
    close(it->client);
    if (it->server >= 0) close(it->server);
    return pairs.erase(it);
  };
  std::vector<pollfd> fds;
  while (!stopping_) {
    fds.clear();
    fds.push_back({wake_fd_, POLLIN, 0});
    // A full house leaves new clients in the listen backlog.
    fds.push_back(
        {listen_fd_,
         static_cast<short>(pairs.size() < kMaxConnections ? POLLIN : 0), 0});
    for (const Pair& p : pairs) {
      short client = 0, server = 0;
      // A side is read only while the buffer towards the other has room: with 16384 bytes waiting
      // in up the client is not polled for input, and TCP holds it back until the server has taken
      // some.
      if (!p.client_done && p.up.size() < kBufferBytes) client |= POLLIN;
      if (!p.down.empty()) client |= POLLOUT;
      // A non-blocking connect reports its end by making the socket writable.
      if (p.connecting || !p.up.empty()) server |= POLLOUT;
      if (!p.connecting && !p.server_done && p.down.size() < kBufferBytes) {
        server |= POLLIN;
      }
      fds.push_back({p.client, client, 0});
      fds.push_back({p.server, server, 0});
    }
    // Waking once a second finds the idle connections.
    if (poll(fds.data(), fds.size(), 1000) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // fds[0] is the eventfd and fds[1] the listener, so the first pair sits at 2 and 3, the next
    // at 4 and 5. The index moves on after a dropped pair too, since fds still holds its entries.
    std::size_t at = 2;
    char buffer[kBufferBytes];
    for (auto it = pairs.begin(); it != pairs.end(); at += 2) {
      Pair& p = *it;
      const short client = fds[at].revents;
      const short server = fds[at + 1].revents;
      bool broken = false;
      if (p.connecting && (server & (POLLOUT | POLLERR | POLLHUP))) {
        // Being writable does not tell success from failure; SO_ERROR holds the outcome of the
        // connect.
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(p.server, SOL_SOCKET, SO_ERROR, &error, &size);
        broken = error != 0;
        p.connecting = false;
      }
      if (!broken && (client & (POLLIN | POLLHUP | POLLERR)) &&
          !p.client_done) {
        const ssize_t n = recv(p.client, buffer, kBufferBytes - p.up.size(), 0);
        if (n > 0) {
          p.moved = Clock::now();
          // The chunk that crosses the limit is dropped whole: after 60000 bytes, a chunk of 8000
          // makes 68000, above 65536, and none of it is passed on, nor anything later.
          p.inbound += static_cast<std::size_t>(n);
          // Past what any one request needs the rest is read and dropped:
          // the library answers what it has (413) or times out (headers
          // without end), and the client is not left stuck in a send.
          if (p.inbound <= kMaxInboundBytes) {
            p.up.append(buffer, static_cast<std::size_t>(n));
          }
        } else if (n == 0) {
          p.client_done = true;
        } else if (errno != EAGAIN && errno != EINTR) {
          broken = true;
        }
      }
      if (!broken && !p.connecting && !p.up.empty() && (server & POLLOUT)) {
        const ssize_t n =
            send(p.server, p.up.data(), p.up.size(), MSG_NOSIGNAL);
        if (n > 0) {
          p.moved = Clock::now();
          p.up.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          broken = true;
        }
      }
      // Passes on the client's end of input, but only once up is empty, as nothing can be sent
      // after SHUT_WR. The way back stays open for the answer.
      if (!broken && p.client_done && p.up.empty() && !p.connecting &&
          !p.half_closed) {
        shutdown(p.server, SHUT_WR);
        p.half_closed = true;
      }
      if (!broken && !p.connecting && !p.server_done &&
          (server & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n =
            recv(p.server, buffer, kBufferBytes - p.down.size(), 0);
        if (n > 0) {
          p.moved = Clock::now();
          p.down.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
          // What is left in down still goes to the client before the pair is dropped.
          p.server_done = true;
        } else if (errno != EAGAIN && errno != EINTR) {
          broken = true;
        }
      }
      if (!broken && !p.down.empty() && (client & POLLOUT)) {
        const ssize_t n =
            send(p.client, p.down.data(), p.down.size(), MSG_NOSIGNAL);
        if (n > 0) {
          p.moved = Clock::now();
          p.down.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          broken = true;
        }
      }
      // The answer is out and the library closed its side: done.
      if (broken || (p.server_done && p.down.empty()) ||
          Clock::now() - p.moved > kIdleLimit) {
        it = drop(it);
      } else {
        ++it;
      }
    }
    // Last, so the loop above saw only the pairs that were polled.
    if (fds[1].revents & POLLIN) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      const int client = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer),
                                 &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client >= 0) {
        const int server =
            socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in inner{};
        inner.sin_family = AF_INET;
        inner.sin_port = htons(static_cast<uint16_t>(inner_port_));
        inner.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // EINPROGRESS is the usual result on a non-blocking socket; the loop learns the outcome in
        // a later round.
        if (server < 0 || (connect(server, reinterpret_cast<sockaddr*>(&inner),
                                   sizeof inner) != 0 &&
                           errno != EINPROGRESS)) {
          close(client);
          if (server >= 0) close(server);
        } else {
          Pair& p = pairs.emplace_back();
          p.client = client;
          p.server = server;
          // The kernel picks this port during connect, so it can be asked for only now.
          p.relay_port = LocalPort(server);
          std::lock_guard lock(mutex_);
          // Entered before any byte is relayed, as the same thread does both, so a request that
          // reaches the server finds its client here while the pair lasts.
          clients_[p.relay_port] = Address(peer);
        }
      }
    }
  }
  while (!pairs.empty()) drop(pairs.begin());
}

}  // namespace kolvar::gateway
