/*
 * Serves the web page, the JSON API and the event streams through the HTTP library, with the guard
 * in front of it. Start builds the library's server, sets its limits and routes, binds it to a
 * loopback port, puts the guard before that port and then runs the server on a thread; Stop takes
 * these down again, clients first. Handlers run on the threads of a bounded pool, check the token
 * where one is needed and reach the scales through the board. A command's handler sleeps until the
 * scale's reply is handed over or time runs out, and an event stream keeps asking the board for
 * news.
 */
#include "gateway/http_server.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "gateway/http_api.h"
#include "gateway/messages.h"
#include "gateway/topics.h"
#include "gateway/web_assets.h"

namespace kolvar::gateway {
namespace {

// A client that went away is noticed only when a write to it fails: a
// comment now and then finds it, and frees its stream.
constexpr auto kHeartbeat = std::chrono::seconds(2);

// A fixed set of threads whose queue holds at most as many connections as
// there are threads; past that the accepting thread waits, and new clients
// wait in the kernel's backlog.
class BoundedPool : public httplib::TaskQueue {
 public:
  explicit BoundedPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this] { Work(); });
    }
    // The workers never read limit_, so it can be set after they have started.
    limit_ = threads;
  }
  ~BoundedPool() override { shutdown(); }

  // Blocks the caller while the queue is full. With 48 threads, 48 jobs can wait besides the 48
  // being run.
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return done_ || jobs_.size() < limit_; });
    if (done_) {
      // The job runs on the calling thread, so the lock is released first and other threads are
      // not held up by it.
      lock.unlock();
      fn();  // closes the connection once the server is stopping
      return;
    }
    jobs_.push_back(std::move(fn));
    work_.notify_one();
  }

  // May be called more than once, as the destructor calls it too: done_ turns later calls away
  // before they join threads that were already joined.
  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
    }
    work_.notify_all();
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return done_ || !jobs_.empty(); });
        // Woken with nothing queued means done_ is set. Jobs still queued at shutdown are run
        // before the worker ends.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Taking a job freed a place in the queue. The job runs outside the lock, so the other
      // workers can take theirs meanwhile.
      room_.notify_one();
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t limit_ = 0;
  bool done_ = false;
};

void SendJson(httplib::Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_content(json + "\n", "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& error) {
  SendJson(res, status, Dump(Json{{"error", error}}));
}

std::string ScaleList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names)
    list += (list.empty() ? "" : ", ") + name;
  return list.empty() ? "none" : list;
}

// Texts for errors the library raises by itself, which come without a body.
std::string StatusWords(int status) {
  switch (status) {
    case 400:
      return "the request is malformed (a POST needs a Content-Length, even "
             "of 0)";
    case 404: return "no such page; the API is under /api/scales";
    case 405: return "that method is not served here";
    case 413:
      return "the body is larger than " +
             std::to_string(HttpServer::kMaxBodyBytes) + " bytes";
    case 414: return "the address is too long";
    default: return "HTTP status " + std::to_string(status);
  }
}

// A command's reply, handed over from the scale's thread.
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::string> reply;
};

}  // namespace

HttpServer::HttpServer(ScaleBoard& board, Log log)
    : board_(board), log_(std::move(log)) {}

HttpServer::~HttpServer() { Stop(); }

// Can be called again while serving: the old server is stopped first. When it throws, server_ is
// null, so running() is false.
void HttpServer::Start(const HttpConfig& config) {
  Stop();
  stopping_ = false;
  // The handlers refer to this copy, not to the caller's object, which may be gone by the time a
  // request comes.
  config_ = config;
  if (config.UsesTls()) {
    auto tls = std::make_unique<httplib::SSLServer>(config.cert_file.c_str(),
                                                    config.key_file.c_str());
    if (!tls->is_valid()) {
      throw std::runtime_error(
          "http: cannot use the certificate " + config.cert_file +
          " with the key " + config.key_file +
          " (is each PEM, and the key the certificate's?)");
    }
    server_ = std::move(tls);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // The library takes ownership of the pool.
  server_->new_task_queue = [] { return new BoundedPool(kThreads); };
  server_->set_payload_max_length(kMaxBodyBytes);
  server_->set_read_timeout(5, 0);
  server_->set_write_timeout(5, 0);
  // One request a connection, so the guard's bound on a connection's bytes
  // is a bound on each request's.
  server_->set_keep_alive_max_count(1);
  Route();
  // Bound before the guard is made, because the guard has to know the port the kernel chose.
  const int inner = server_->bind_to_any_port("127.0.0.1");
  if (inner < 0) {
    server_.reset();
    throw std::runtime_error(
        "http: cannot listen on a loopback port for the server behind the "
        "guard");
  }
  try {
    guard_ = std::make_unique<HttpGuard>(config.address, config.port, inner);
  } catch (...) {
    server_.reset();
    throw;
  }
  // The thread holds a plain pointer to the server, so Stop joins it before it resets server_.
  thread_ =
      std::thread([server = server_.get()] { server->listen_after_bind(); });
  // A stop before the server runs would not reach it.
  while (!server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string scheme = config.UsesTls() ? "https" : "http";
  log_("http: serving the page and the API at " + scheme + "://" +
       (config.address.find(':') != std::string::npos
            ? "[" + config.address + "]"
            : config.address) +
       ":" + std::to_string(config.port) + "/ (" +
       (config.token.empty() ? "commands are off: no token_file"
                             : "commands need the token") +
       (config.reads_need_token ? ", reads too)" : ", reads are open)"));
}

void HttpServer::Stop() {
  if (!server_) return;
  // Set before the streams are closed, so that one opened after CloseAll still ends at its next
  // turn.
  stopping_ = true;
  // The clients go first, so no stream waits on one.
  guard_.reset();
  board_.CloseAll();
  // Makes listen_after_bind return, which ends the thread joined next; the server may be destroyed
  // only after that.
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void HttpServer::Route() {
  httplib::Server& s = *server_;
  const HttpConfig& c = config_;

  // Runs before any route is looked up; Handled ends the request with the answer set here.
  s.set_pre_routing_handler(
      [](const httplib::Request& req, httplib::Response& res) {
        if (req.headers.size() > kMaxHeaders) {
          SendError(res, 431,
                    "more than " + std::to_string(kMaxHeaders) + " headers");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // An answer that already has a body, such as a handler's own SendError, is left as it is.
    if (res.body.empty()) SendError(res, res.status, StatusWords(res.status));
  });
  s.set_exception_handler([this](const httplib::Request& req,
                                 httplib::Response& res, std::exception_ptr e) {
    std::string what = "an exception of unknown type";
    // Rethrowing is the way to get at the exception's text; what keeps its first value when the
    // type is not a std::exception.
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (...) {
    }
    log_("http: " + req.method + " " + Printable(req.path) +
         " failed: " + what);
    SendError(res, 500, "the gateway failed: " + what);
  });

  // Whether the request may go on; when not, res says why.
  const auto allowed = [&c, this](const httplib::Request& req,
                                  httplib::Response& res, bool command) {
    if (!command && !c.reads_need_token) return true;
    // Turned away before the comparison, so an empty configured token is never matched against an
    // empty one from the client.
    if (c.token.empty()) {
      SendError(res, 403,
                "commands are off: the gateway's [http] table names no "
                "token_file");
      return false;
    }
    // The token is a view into given, which must therefore stay unchanged until the comparison is
    // done.
    std::string given;
    std::optional<std::string_view> token;
    if (req.has_header("Authorization")) {
      given = req.get_header_value("Authorization");
      token = BearerToken(given);
    } else if (!command && req.has_param("token")) {
      // An EventSource cannot send headers.
      given = req.get_param_value("token");
      token = given;
    }
    if (!token) {
      res.set_header("WWW-Authenticate", "Bearer");
      SendError(res, 401,
                std::string(command ? "commands" : "reads") +
                    " need the gateway's token: send Authorization: Bearer "
                    "TOKEN");
      return false;
    }
    if (!TokenMatches(c.token, *token)) {
      res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
      // The library's peer is the guard, so remote_port is the guard's own end of the relay. If
      // the guard connected from port 40312, ClientOf(40312) gives the address of the real client,
      // and remote_addr would show only loopback.
      const std::string client = guard_->ClientOf(req.remote_port);
      log_("http: refused a request from " +
           (client.empty() ? req.remote_addr : client) + " with a wrong token");
      SendError(
          res, 401,
          "the token is not the gateway's; ask for the one in " + c.token_file);
      return false;
    }
    return true;
  };

  for (const WebAsset& asset : WebAssets()) {
    s.Get(std::string(asset.path),
          [&asset](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_header("X-Content-Type-Options", "nosniff");
            // Limits the page to resources from this server, so inline scripts and styles in an
            // asset do not work, and keeps other pages from framing it.
            res.set_header("Content-Security-Policy",
                           "default-src 'self'; frame-ancestors 'none'");
            res.set_content(std::string(asset.content),
                            std::string(asset.type) + "; charset=utf-8");
          });
  }

  s.Get("/api/token",
        [allowed](const httplib::Request& req, httplib::Response& res) {
          // Checked as a command, so the token is asked for even when reads are open, and a client
          // can test its token without sending a command.
          if (allowed(req, res, true)) res.status = 204;
        });

  s.Get("/api/scales",
        [this, allowed](const httplib::Request& req, httplib::Response& res) {
          if (allowed(req, res, false)) SendJson(res, 200, board_.ScalesJson());
        });

  s.Get(R"(/api/scales/([^/]+))",
        [this, allowed](const httplib::Request& req, httplib::Response& res) {
          if (!allowed(req, res, false)) return;
          const std::string name = req.matches[1];
          if (const auto json = board_.ScaleJson(name)) {
            SendJson(res, 200, *json);
          } else {
            SendError(res, 404,
                      "no scale named " + Quoted(name) + "; the scales are " +
                          ScaleList(board_.Names()));
          }
        });

  // Without this route a GET on a command's address would fall through to a 404. It matches any
  // two segments, whether or not they name a scale and a command.
  s.Get(R"(/api/scales/([^/]+)/([^/]+))",
        [](const httplib::Request&, httplib::Response& res) {
          res.set_header("Allow", "POST");
          SendError(res, 405, "a command is a POST");
        });

  s.Post(R"(/api/scales/([^/]+)/([^/]+))", [this, allowed](
                                               const httplib::Request& req,
                                               httplib::Response& res) {
    const std::string name = req.matches[1];
    const std::string word = req.matches[2];
    // The command's name is checked first, then the token, the body and last the scale, so an
    // unknown command gets its 404 even without a token.
    const std::optional<CommandKind> kind = CommandNamed(word);
    if (!kind) {
      SendError(res, 404,
                "no command " + Quoted(word) +
                    "; the commands are zero, tare, units and weigh");
      return;
    }
    if (!allowed(req, res, true)) return;
    const CommandParse parse = ParseCommandBody(*kind, req.body);
    if (!parse.request) {
      // The reply carries the id found in the request, so the client can tell which command it
      // answers.
      SendJson(res, 400, ReplyText(ErrorReply(word, parse.problem), parse.id));
      return;
    }
    // Shared with the callback, because the reply may come after this handler has given up with
    // 504; it then lands in an object that still exists and goes unread.
    auto pending = std::make_shared<Pending>();
    const ScaleBoard::Submitted submitted = board_.SendCommand(
        name, *parse.request, [pending](const std::string& reply) {
          std::lock_guard lock(pending->mutex);
          pending->reply = reply;
          pending->done.notify_all();
        });
    if (submitted == ScaleBoard::Submitted::kNoSuchScale) {
      SendError(res, 404,
                "no scale named " + Quoted(name) + "; the scales are " +
                    ScaleList(board_.Names()));
      return;
    }
    if (submitted == ScaleBoard::Submitted::kNotServing) {
      SendJson(res, 503,
               ReplyText(ErrorReply(word,
                                    "the gateway is not serving this scale "
                                    "now (it is starting or restarting); try "
                                    "again"),
                         parse.id));
      return;
    }
    std::unique_lock lock(pending->mutex);
    // The condition is tested before sleeping, so a reply that came before this line is not
    // missed.
    if (!pending->done.wait_for(lock, std::chrono::seconds(kReplySeconds),
                                [&] { return pending->reply.has_value(); })) {
      SendJson(
          res, 504,
          ReplyText(ErrorReply(word, "the scale gave no reply within " +
                                         std::to_string(kReplySeconds) + " s"),
                    parse.id));
      return;
    }
    // With exceptions off, text that is not JSON gives a discarded value, which is no object and
    // so counts as not ok.
    const Json reply = Json::parse(*pending->reply, nullptr, false);
    const bool ok = reply.is_object() && reply.value("ok", false);
    // A reply with "ok": true gives 200; one with false, or without the field, gives 503. The
    // scale's own text is the body either way.
    res.status = ok ? 200 : 503;
    res.set_content(*pending->reply + "\n", "application/json");
  });

  s.Get("/api/events", [this, allowed](const httplib::Request& req,
                                       httplib::Response& res) {
    if (!allowed(req, res, false)) return;
    // An open stream keeps one pool thread busy for as long as it lasts.
    std::shared_ptr<ScaleBoard::Stream> stream = board_.Open();
    if (!stream) {
      SendError(res, 503,
                std::to_string(ScaleBoard::kMaxStreams) +
                    " event streams are open, the most the gateway serves; "
                    "close one");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    // Asks a reverse proxy that knows this header to pass events on at once instead of gathering
    // them.
    res.set_header("X-Accel-Buffering", "no");
    // The library calls the provider again and again until it returns false; first and the stream
    // live in the lambda between calls.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, first = true](std::size_t,
                                     httplib::DataSink& sink) mutable {
          // The first message (the snapshot) goes at once; then news as it
          // comes, or a comment now and then that shows the line is alive.
          std::optional<std::string> next = board_.Next(
              *stream, first ? std::chrono::milliseconds(0) : kHeartbeat);
          if (!next || stopping_) return false;
          // The retry field tells the browser to wait 2000 ms before it reconnects after a lost
          // stream.
          std::string out = first ? "retry: 2000\n\n" + *next : *next;
          first = false;
          // No news came within the heartbeat. A line that starts with a colon is a comment, which
          // an EventSource ignores.
          if (out.empty()) out = ": alive\n\n";
          return sink.write(out.data(), out.size());
        },
        [this, stream](bool) { board_.Close(stream); });
  });
}

}  // namespace kolvar::gateway
