// kolvar gateway CONFIG: serves every scale of a configuration file and
// publishes them through an MQTT broker, until SIGINT or SIGTERM; SIGHUP
// reads the file again.
#include <fcntl.h>
#include <mosquitto.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands.h"
#include "gateway/gateway.h"
#include "gateway/gateway_config.h"
#include "gateway/http_board.h"
#include "gateway/http_server.h"
#include "gateway/topics.h"

namespace kolvar::app {
namespace {

using gateway::Printable;

struct GatewayOptions {
  std::string config;
  bool check = false;
};

void Say(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << "kolvar gateway: " << Printable(line) << "\n" << std::flush;
}

// Every scale holds a descriptor for its link (a simulated one a few), and
// each loop a few of its own, its broker connection among them.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur < limit.rlim_max) {
    // A process may raise its soft limit up to the hard one without privileges; if the call fails,
    // the old limit stays and the gateway starts all the same.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Descriptors held back for reading the configuration again, so that a
// reload is possible when the scales have taken every other one.
class SpareDescriptors {
 public:
  SpareDescriptors() { Take(); }
  ~SpareDescriptors() { Release(); }
  SpareDescriptors(const SpareDescriptors&) = delete;
  SpareDescriptors& operator=(const SpareDescriptors&) = delete;

  // The configuration file and its password file.
  static constexpr int kCount = 2;

  void Take() {
    for (int& fd : fds_) {
      if (fd < 0) fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
  }
  void Release() {
    for (int& fd : fds_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

 private:
  int fds_[kCount] = {-1, -1};
};

std::string ChangeWords(const gateway::Gateway::Changes& c) {
  return std::to_string(c.started) + " started, " +
         std::to_string(c.restarted) + " restarted, " +
         std::to_string(c.stopped) + " stopped, " + std::to_string(c.kept) +
         " unchanged";
}

int RunGateway(const GatewayOptions& o) {
  // Blocked before any thread starts, so every thread inherits the mask and
  // the signals arrive only here.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  const int signal_fd = sigprocmask(SIG_BLOCK, &signals, nullptr) == 0
                            ? signalfd(-1, &signals, SFD_CLOEXEC)
                            : -1;
  if (signal_fd < 0) {
    Say(std::string("cannot catch signals: ") + std::strerror(errno));
    return 2;
  }
  // A broker or a scale that goes away mid-write is an error to handle,
  // not the end of the process.
  signal(SIGPIPE, SIG_IGN);

  gateway::GatewayConfig config;
  try {
    config = gateway::LoadGatewayConfig(o.config);
  } catch (const gateway::ConfigError& e) {
    Say(e.what());
    return 2;
  }
  if (o.check) {
    std::cout << Printable(o.config) << ": " << config.scales.size()
              << " scales, broker " << config.broker.host << ":"
              << config.broker.port << "\n";
    return 0;
  }
  RaiseDescriptorLimit();
  mosquitto_lib_init();
  // The HTTP face, when configured, serves from the board that the scales
  // keep up to date; it starts first, so a port it cannot have is an error
  // before any scale starts.
  gateway::ScaleBoard board;
  gateway::HttpServer http(board, Say);
  board.SetScales(config.scales);
  if (config.http) {
    try {
      http.Start(*config.http);
    } catch (const std::exception& e) {
      Say(e.what());
      mosquitto_lib_cleanup();
      close(signal_fd);
      return 2;
    }
  }
  const auto apply_http = [&](const gateway::GatewayConfig& next) {
    if (next.http && http.running() && *next.http == http.config()) return;
    http.Stop();
    if (!next.http) return;
    try {
      http.Start(*next.http);
    } catch (const std::exception& e) {
      Say(std::string(e.what()) +
          "; the page and the API are off until a reload that fixes it");
    }
  };
  {
    SpareDescriptors spare;
    gateway::Gateway gw(Say, &board);
    // A scale that cannot start is the gateway's to try again, never the
    // end of the others.
    bool waiting = false;
    const auto apply = [&](const gateway::GatewayConfig& next) {
      try {
        const gateway::Gateway::Changes changes = gw.Apply(next);
        waiting = gw.StartWaiting();
        return std::optional(changes);
      } catch (const std::exception& e) {
        Say(std::string("not every scale could be started: ") + e.what() +
            "; those that could run on");
        waiting = true;
        return std::optional<gateway::Gateway::Changes>();
      }
    };
    apply(config);
    Say("serving " + std::to_string(config.scales.size()) +
        " scales through the broker at " + config.broker.host + ":" +
        std::to_string(config.broker.port) + " under " +
        config.broker.topic_prefix + "/ (SIGHUP reloads " + o.config +
        "; Ctrl-C or SIGTERM stops)");
    for (;;) {
      // Scales without a thread are tried again every second.
      pollfd ready{signal_fd, POLLIN, 0};
      const int polled = poll(&ready, 1, waiting ? 1000 : -1);
      if (polled < 0 && errno == EINTR) continue;
      if (polled == 0) {
        try {
          waiting = gw.StartWaiting();
        } catch (const std::exception& e) {
          Say(std::string("starting the waiting scales: ") + e.what());
        }
        continue;
      }
      signalfd_siginfo info{};
      const ssize_t n = read(signal_fd, &info, sizeof info);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n != sizeof info) {
        Say(std::string("cannot read signals: ") + std::strerror(errno));
        break;
      }
      if (info.ssi_signo != SIGHUP) {
        Say("stopping");
        break;
      }
      std::optional<gateway::GatewayConfig> next;
      {
        // No scale that waits to start takes the spare descriptors meanwhile.
        std::lock_guard gate(gw.start_gate());
        spare.Release();
        try {
          next = gateway::LoadGatewayConfig(o.config);
        } catch (const gateway::ConfigError& e) {
          Say(std::string("reload refused, the scales run on as they were: ") +
              e.what());
        } catch (const std::exception& e) {
          Say(std::string("reload refused, the scales run on as they were: "
                          "cannot read ") +
              o.config + ": " + e.what());
        }
        spare.Take();
      }
      if (!next) continue;
      board.SetScales(next->scales);
      apply_http(*next);
      if (const auto changes = apply(*next)) {
        Say("reloaded " + o.config + ": " + ChangeWords(*changes));
      }
    }
  }
  mosquitto_lib_cleanup();
  close(signal_fd);
  Say("stopped");
  return 0;
}

}  // namespace

void AddGatewayCommand(CLI::App& app, int* status) {
  auto options = std::make_shared<GatewayOptions>();
  CLI::App* cmd = app.add_subcommand(
      "gateway",
      "Serve many scales and publish them through an MQTT broker: kolvar "
      "gateway gateway.toml");
  cmd->add_option("CONFIG", options->config,
                  "The configuration file (TOML): the broker and the scales")
      ->required();
  cmd->add_flag("--check", options->check,
                "Check the configuration file and exit");
  cmd->footer(
      "Credentials come from the configuration file only; a file that holds "
      "a password must be readable by its owner alone (chmod 600). SIGHUP "
      "reloads the file: scales whose settings did not change run on "
      "untouched. An [http] table adds a live page at / and an HTTP API "
      "under /api/ (commands need the bearer token of its token_file). Exit "
      "status: 0 after SIGINT or SIGTERM, 2 on a configuration error or an "
      "HTTP port that cannot be had.");
  cmd->callback([status, options] { *status = RunGateway(*options); });
}

}  // namespace kolvar::app
