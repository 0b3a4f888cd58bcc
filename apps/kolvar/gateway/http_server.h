// The gateway's HTTP face: the API under /api/ and the live page at /, on
// threads of its own. It reads the scales through the board only, so a slow
// or stuck client holds up neither a scale nor another client.
//
//   GET  /api/scales              every scale
//   GET  /api/scales/NAME         one scale
//   POST /api/scales/NAME/zero    and tare, units, weigh: the command's reply
//   GET  /api/events              server-sent events: snapshot, reading,
//                                 state, link
//   GET  /api/token               204 when the bearer token is good
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gateway/http_board.h"
#include "gateway/http_config.h"
#include "gateway/http_guard.h"

namespace httplib {
class Server;
}

namespace kolvar::gateway {

class HttpServer {
 public:
  using Log = std::function<void(const std::string&)>;

  // Bounds: the largest body, the most headers, the threads that serve
  // connections (the rest wait in the listen backlog), and how long a
  // command waits for the scale's reply. HttpGuard bounds the bytes a
  // connection may bring, and so the headers' memory.
  static constexpr std::size_t kMaxBodyBytes = 4096;
  static constexpr std::size_t kMaxHeaders = 64;
  static constexpr std::size_t kThreads = 48;
  static constexpr int kReplySeconds = 10;

  HttpServer(ScaleBoard& board, Log log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens and serves, or throws std::runtime_error saying why it cannot.
  void Start(const HttpConfig& config);
  // Ends the event streams and waits for the server's threads.
  void Stop();
  bool running() const { return server_ != nullptr; }
  const HttpConfig& config() const { return config_; }

 private:
  void Route();

  ScaleBoard& board_;
  Log log_;
  HttpConfig config_;
  std::unique_ptr<httplib::Server> server_;
  // In front of the server, which listens on loopback only.
  std::unique_ptr<HttpGuard> guard_;
  std::thread thread_;
  // Set by Stop: an event stream opened meanwhile ends too.
  std::atomic<bool> stopping_{false};
};

}  // namespace kolvar::gateway
