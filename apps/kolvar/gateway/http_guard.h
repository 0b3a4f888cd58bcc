// The HTTP face's front door: it listens where [http] says and relays each
// connection to the HTTP library on a loopback port of its own, cutting off
// a client that sends more than any request the gateway takes. The library
// (Debian 12's cpp-httplib) reads a request's header lines without end, so
// this is where their number is bounded; it works on TLS alike, counting
// bytes, since each connection carries one request.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kolvar::gateway {

class HttpGuard {
 public:
  // What a client may send on one connection: a request's head and body,
  // and a TLS handshake.
  static constexpr std::size_t kMaxInboundBytes = 64 * 1024;
  static constexpr std::size_t kMaxConnections = 64;

  // Listens on address and port, or throws std::runtime_error saying why
  // it cannot; relays to 127.0.0.1:inner_port on a thread of its own.
  HttpGuard(const std::string& address, int port, int inner_port);
  ~HttpGuard();
  HttpGuard(const HttpGuard&) = delete;
  HttpGuard& operator=(const HttpGuard&) = delete;

  // The client ("192.0.2.7") behind the relay's connection from this local
  // port, for messages; "" when there is none.
  std::string ClientOf(int relay_port) const;

 private:
  struct Pair;
  void Run();

  const int inner_port_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<int, std::string> clients_;  // relay port -> client
  std::thread thread_;
};

}  // namespace kolvar::gateway
