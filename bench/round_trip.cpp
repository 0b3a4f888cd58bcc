// One request, W and its weight reply, timed from the caller's side, in
// batches that take turns, all on this thread against one simulated scale:
// each client has a connection of its own to a transport of that scale.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "hosts.h"
#include "kolvar/kolvar.h"
#include "measures.h"
#include "parts.h"
#include "protocol/link_counters.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"

namespace kolvar::bench {
namespace {

// RoundTrips pairs each case with a server and a Client, runs every client once to warm it, then
// adds the Batch from each later Run to its Case. Timings are kept one per request, while CPU time
// and call counts are summed and divided by the number of requests only when the records are
// emitted. The raw, library and console clients set up their link in the constructor and throw if
// that fails, so their batches start on an open connection.
struct Batch {
  std::vector<double> us;
  double cpu_seconds = 0;
  // Of this thread; none for a client in another process.
  std::optional<Calls> calls;
};

class Client {
 public:
  virtual ~Client() = default;
  virtual Batch Run(int requests) = 0;
};

class RawClient : public Client {
 public:
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      throw std::runtime_error("the raw client cannot connect");
    }
    // Without TCP_NODELAY a small write can be held back while earlier data is unacknowledged,
    // which would add to the timings.
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~RawClient() override { close(fd_); }

  Batch Run(int requests) override {
    Batch b;
    char chunk[256];
    b.us.reserve(static_cast<std::size_t>(requests));
    std::string got;
    // Reserved before counting starts, so that appending a reply of up to 256 bytes needs no
    // allocation in the counted span.
    got.reserve(sizeof chunk);
    // CPU time is read before counting starts and after it stops, so what the reading itself calls
    // is not counted.
    const double cpu = ThreadCpuSeconds();
    StartCounting();
    for (int i = 0; i < requests; ++i) {
      const auto start = Clock::now();
      if (write(fd_, "W\r", 2) != 2) throw std::runtime_error("raw write");
      got.clear();
      // A reply can arrive in several reads, even with CR ending one and ETX starting the next, so
      // the whole text gathered so far is searched. A read of 0 means the peer closed the
      // connection, and ends the run like an error.
      while (got.find("\r\x03") == std::string::npos) {
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("raw read");
        got.append(chunk, static_cast<std::size_t>(n));
      }
      b.us.push_back(Micros(Clock::now() - start));
    }
    b.calls = StopCounting();
    b.cpu_seconds = ThreadCpuSeconds() - cpu;
    return b;
  }

 private:
  int fd_ = -1;
};

template <typename HostType>
class LibraryClient : public Client {
 public:
  explicit LibraryClient(int port) : k_(host_) {
    k_.InitProperties();
    k_.SetCommType(kvTCPClient);
    k_.SetRemoteHost("127.0.0.1");
    k_.SetRemotePort(port);
    int16_t open = kTrue;
    if (k_.ScaleOpen(open) != 1) {
      throw std::runtime_error("the control did not open its link");
    }
  }

  Batch Run(int requests) override {
    Batch b;
    // The timings' room: not the control's allocations.
    b.us.reserve(static_cast<std::size_t>(requests));
    float wt = 0;
    const double cpu = ThreadCpuSeconds();
    StartCounting();
    for (int i = 0; i < requests; ++i) {
      const auto start = Clock::now();
      // A failed weighing ends the run, so its duration never enters the samples.
      if (!k_.GetStdWt(wt)) throw std::runtime_error("GetStdWt failed");
      b.us.push_back(Micros(Clock::now() - start));
    }
    b.calls = StopCounting();
    b.cpu_seconds = ThreadCpuSeconds() - cpu;
    return b;
  }

 private:
  // Declared before k_, which is built on it: members are constructed in this order and destroyed
  // in reverse, so the host outlives the control.
  HostType host_;
  Kolvar k_;
};

// The console's CPU and the pipe work of the program that drives it.
class ConsoleClient : public Client {
 public:
  ConsoleClient(const std::string& kolvar, int port)
      : console_({kolvar, "console"}) {
    for (const std::string& line : {std::string("set CommType 1"),
                                    std::string("set RemoteHost 127.0.0.1"),
                                    "set RemotePort " + std::to_string(port),
                                    std::string("call ScaleOpen -1")}) {
      // One line is sent and one reply read before the next, which keeps replies matched to their
      // commands.
      console_.WriteLine(line);
      const std::string reply = console_.ReadLine();
      if (reply.find("error") != std::string::npos ||
          reply.find("\"result\": 0") != std::string::npos) {
        throw std::runtime_error("kolvar console: " + line + ": " + reply);
      }
    }
  }

  Batch Run(int requests) override {
    Batch b;
    const double cpu = ThreadCpuSeconds();
    // Read as a difference around the batch, so the console's start-up and set-up are left out.
    const double child_cpu = ProcessCpuSeconds(console_.pid());
    for (int i = 0; i < requests; ++i) {
      const auto start = Clock::now();
      console_.WriteLine("call GetStdWt");
      const std::string reply = console_.ReadLine();
      b.us.push_back(Micros(Clock::now() - start));
      // Checked after the sample is taken, so searching the reply does not lengthen the timing.
      if (reply.find("\"result\": true") == std::string::npos) {
        throw std::runtime_error("kolvar console: call GetStdWt: " + reply);
      }
    }
    b.cpu_seconds = (ThreadCpuSeconds() - cpu) +
                    (ProcessCpuSeconds(console_.pid()) - child_cpu);
    return b;
  }

 private:
  ChildProcess console_;
};

// Times and CPU as the poller itself reports them.
class PythonClient : public Client {
 public:
  PythonClient(const Programs& p, int port)
      : poller_({p.python, p.poller, "127.0.0.1", std::to_string(port)}) {}

  // Sends the request count as one line and gets one line of JSON back. The pipe exchange is
  // outside the figures, and a missing key throws from at().
  Batch Run(int requests) override {
    poller_.WriteLine(std::to_string(requests));
    const nlohmann::json r = nlohmann::json::parse(poller_.ReadLine());
    Batch b;
    b.us = r.at("us").get<std::vector<double>>();
    b.cpu_seconds = r.at("cpu_s").get<double>();
    return b;
  }

 private:
  ChildProcess poller_;
};

struct Case {
  const char* name;
  const char* label;
  // Declared before client, so that if an exception unwinds the cases, each client is destroyed
  // before its server.
  std::unique_ptr<sim::TcpServer> server;
  std::unique_ptr<Client> client;
  std::vector<double> us;
  double cpu_seconds = 0;
  std::optional<Calls> calls;
};

}  // namespace

// Needs at least one round and a batch of at least one, since the totals are divided by the number
// of timings.
void RoundTrips(const Programs& programs, int rounds, int batch,
                const Emit& emit) {
  sim::SimulatedScale scale;
  std::vector<Case> cases;
  // The returned reference holds only until the next add, which may reallocate the vector; hence
  // the separate block for each case. The server is started here because the client needs its
  // port.
  const auto add = [&](const char* name, const char* label) -> Case& {
    Case& c = cases.emplace_back();
    c.name = name;
    c.label = label;
    c.server = std::make_unique<sim::TcpServer>(scale, 0);
    c.server->Start();
    return c;
  };
  {
    Case& c = add("raw", "raw socket");
    c.client = std::make_unique<RawClient>(c.server->port());
  }
  {
    Case& c = add("library", "the control (library)");
    c.client = std::make_unique<LibraryClient<PosixHost>>(c.server->port());
  }
  {
    Case& c = add("console", "the control through kolvar console");
    c.client =
        std::make_unique<ConsoleClient>(programs.kolvar, c.server->port());
  }
  {
    Case& c = add("python", "plain Python poller");
    c.client = std::make_unique<PythonClient>(programs, c.server->port());
  }
  {
    Case& c = add("spinning", "the control on a spinning-pump host");
    c.client = std::make_unique<LibraryClient<SpinningHost>>(c.server->port());
  }
  // Warm: the control's kept round trips have grown to their bound.
  const int warm_up = static_cast<int>(RoundTrips::kKept) + batch;
  // The returned batches are dropped, so first-use costs stay out of the totals.
  for (Case& c : cases) c.client->Run(warm_up);
  for (int round = 0; round < rounds; ++round) {
    // Each round starts with another case, so no case always follows the
    // same one.
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // With five cases, round 0 runs 0, 1, 2, 3, 4, round 1 runs 1, 2, 3, 4, 0, and round 5
      // starts at 0 again.
      Case& c = cases[(i + round) % cases.size()];
      Batch b = c.client->Run(batch);
      c.us.insert(c.us.end(), b.us.begin(), b.us.end());
      c.cpu_seconds += b.cpu_seconds;
      if (b.calls) {
        // Created by the first batch that carries counts, so a case without them stays empty
        // rather than showing zeros.
        if (!c.calls) c.calls.emplace();
        c.calls->allocations += b.calls->allocations;
        c.calls->system_calls += b.calls->system_calls;
      }
    }
  }
  for (Case& c : cases) {
    // For example, 0.5 CPU seconds over 10000 requests gives 50 microseconds per request.
    nlohmann::json record = {
        {"part", "round_trip"},
        {"case", c.name},
        {"label", c.label},
        {"requests", c.us.size()},
        {"cpu_us_per_request", c.cpu_seconds * 1e6 / c.us.size()},
        {"us", c.us}};
    if (c.calls) {
      const auto n = static_cast<double>(c.us.size());
      record["allocations_per_request"] = c.calls->allocations / n;
      record["system_calls_per_request"] = c.calls->system_calls / n;
    }
    emit(record);
  }
  // Every client goes before any server stops, so no client is left connected to a stopped server.
  for (Case& c : cases) c.client.reset();
  for (Case& c : cases) c.server->Stop();
}

}  // namespace kolvar::bench
