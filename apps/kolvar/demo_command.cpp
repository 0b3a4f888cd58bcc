// kolvar demo: the control on a simulated scale inside this process, over
// loopback TCP in sync mode, while a load is placed, settles, is tared and
// zeroed.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include "commands.h"
#include "describe.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "signals.h"
#include "sim/tcp_server.h"

namespace kolvar::app {
namespace {

struct Step {
  double at_seconds;
  const char* narration;
  std::function<void(Kolvar&, sim::SimulatedScale&)> act;
};

constexpr double kDemoSeconds = 15.0;

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// What the control holds, as one line: the weight as the scale shows it,
// then the status in words.
std::string Reading(const Kolvar& k) {
  std::string line = Trimmed(k.WtString());
  line.resize(std::max<std::size_t>(line.size(), 14), ' ');
  return line + "  " + JoinWords(StatusWords(FlagsOf(k)));
}

int RunDemo() {
  const int signals = InterruptSignals();
  sim::SimulatedScale scale;
  sim::TcpServer server(scale, 0);
  try {
    server.Start();
  } catch (const std::exception& e) {
    std::cerr << "kolvar demo: cannot start the simulated scale: " << e.what()
              << "\n";
    return 2;
  }

  PosixHost host;
  const bool tty = isatty(STDOUT_FILENO) == 1;
  std::string shown;
  int readings = 0;
  auto show = [&](const Kolvar& k) {
    if (k.WtString().empty()) return;  // no weight reply yet
    const std::string line = Reading(k);
    if (line == shown) return;
    shown = line;
    ++readings;
    if (tty) {
      std::printf("\r\033[K  %s", line.c_str());
    } else {
      std::printf("  %s\n", line.c_str());
    }
    std::fflush(stdout);
  };
  auto say = [&](const std::string& text) {
    std::printf(tty ? "\r\033[K%s\n" : "%s\n", text.c_str());
    if (tty && !shown.empty()) std::printf("  %s", shown.c_str());
    std::fflush(stdout);
  };
  // A reply can raise a weight event and then a status event; the line is
  // drawn once, after the reply has been processed whole.
  bool show_posted = false;
  host.SetOnScaleComm([&](Kolvar& k) {
    switch (k.ScaleCommEvent()) {
      case 1:
      case 2:
        if (!show_posted) {
          show_posted = true;
          host.Post([&] {
            show_posted = false;
            show(k);
          });
        }
        break;
      default: say("! " + EventWords(k.ScaleCommEvent())); break;
    }
  });

  bool interrupted = false;
  if (signals >= 0) {
    host.AddWatch(signals, POLLIN, [&](short) {
      ReadPendingSignals(signals);
      interrupted = true;
      host.Stop();
    });
  }

  Kolvar k(host);
  k.InitProperties();
  k.SetCommType(kvTCPClient);
  k.SetRemoteHost("127.0.0.1");
  k.SetRemotePort(server.port());
  k.SetOpMode(kvSyncStdReso);
  k.SetSyncRate(kvSync10PerSec);
  k.SetWtNotification(kvChangedWeight);
  k.SetStatusNotification(kvChangedStatus);

  std::printf(
      "Kolvar demo: a simulated TQS scale on 127.0.0.1:%u, the control "
      "polling it 10 times a second over TCP (Ctrl-C ends it).\n",
      static_cast<unsigned>(server.port()));
  int16_t open = kTrue;
  if (k.ScaleOpen(open) != 1) {
    std::cerr
        << "kolvar demo: the control could not open the simulated scale\n";
    return 1;
  }
  say("Connected; the platter is empty.");

  const Step steps[] = {
      {1.0, "Placing a 2.5 kg load; it settles...",
       [](Kolvar&, sim::SimulatedScale& s) { s.PlaceLoad(2.5); }},
      {3.5, "Taring: the load becomes the tare, the display goes net.",
       [](Kolvar& c, sim::SimulatedScale&) { c.TareScale(); }},
      {5.0, "Adding 1.25 kg...",
       [](Kolvar&, sim::SimulatedScale& s) { s.PlaceLoad(3.75); }},
      {7.5, "Taking everything off: net goes below zero.",
       [](Kolvar&, sim::SimulatedScale& s) { s.RemoveLoad(); }},
      {9.5, "Zeroing: back to gross, tare cleared.",
       [](Kolvar& c, sim::SimulatedScale&) { c.ZeroScale(); }},
      {10.5, "Changing units.",
       [](Kolvar& c, sim::SimulatedScale&) { c.ChangeUnits(); }},
      {11.5, "Placing 1.2 kg...",
       [](Kolvar&, sim::SimulatedScale& s) { s.PlaceLoad(1.2); }},
  };
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start)
        .count();
  };
  for (const Step& step : steps) {
    if (!interrupted && step.at_seconds > elapsed())
      host.RunFor(step.at_seconds - elapsed());
    if (interrupted) break;
    say(step.narration);
    step.act(k, scale);
  }
  if (!interrupted && kDemoSeconds > elapsed())
    host.RunFor(kDemoSeconds - elapsed());

  int16_t close_link = kFalse;
  k.ScaleOpen(close_link);
  server.Stop();
  if (signals >= 0) close(signals);
  say(interrupted ? "Stopped early." : "Demo finished.");
  std::printf(
      "%d readings shown. Try `kolvar sim --help` and `kolvar watch --help` "
      "next.\n",
      readings);
  return 0;
}

}  // namespace

void AddDemoCommand(CLI::App& app, int* status) {
  auto* cmd = app.add_subcommand(
      "demo",
      "Show the control on a built-in simulated scale for about 15 seconds");
  cmd->callback([status] { *status = RunDemo(); });
}

}  // namespace kolvar::app
