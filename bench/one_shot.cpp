// A whole one-shot process against one simulated scale on loopback TCP:
// `kolvar weigh --tcp-client` beside a raw client that connects, sends W
// and reads the reply (this program's raw-weigh part), each started,
// connected, answered and ended, timed from spawn to exit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "measures.h"
#include "parts.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"

extern char** environ;

namespace kolvar::bench {
namespace {

constexpr int kRuns = 5;

// Milliseconds from spawn to exit; throws when it does not exit with 0.
double RunMs(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = 1000 * Seconds(Clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " " + args[1] + " failed");
  }
  return ms;
}

}  // namespace

int RawWeigh(const std::string& host, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      write(fd, "W\r", 2) != 2) {
    return 1;
  }
  std::string reply;
  char chunk[256];
  // The reply ends with ETX.
  while (reply.find('\x03') == std::string::npos) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return 1;
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return write(STDOUT_FILENO, reply.data(), reply.size()) < 0 ? 1 : 0;
}

void OneShot(const Programs& programs, const std::string& self,
             const Emit& emit) {
  sim::SimulatedScale scale;
  scale.SetSettleTime(sim::Seconds(0));
  scale.PlaceLoad(1.5);
  sim::TcpServer server(scale, 0);
  server.Start();
  const std::string port = std::to_string(server.port());
  std::vector<double> kolvar_ms;
  std::vector<double> raw_ms;
  // Interleaved, so both meet the same machine.
  for (int i = 0; i < kRuns; ++i) {
    kolvar_ms.push_back(
        RunMs({programs.kolvar, "weigh", "--tcp-client", "127.0.0.1:" + port}));
    raw_ms.push_back(RunMs({self, "raw-weigh", "127.0.0.1", port}));
  }
  server.Stop();
  emit({{"part", "one_shot"}, {"case", "kolvar"}, {"ms", kolvar_ms}});
  emit({{"part", "one_shot"}, {"case", "raw"}, {"ms", raw_ms}});
}

}  // namespace kolvar::bench
