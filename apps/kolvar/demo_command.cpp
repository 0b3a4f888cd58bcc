// kolvar demo: the control on a simulated scale inside this process, over
// loopback TCP in sync mode, while a load is placed, settles, is tared and
// zeroed.
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app_host.h"
#include "commands.h"
#include "describe.h"
#include "exit_status.h"
#include "interrupts.h"
#include "kolvar/kolvar.h"
#include "kolvar/scale.h"
#include "sim/tcp_server.h"
#include "terminal.h"

namespace kolvar::app {
namespace {

struct Step {
  double at_seconds;
  const char* narration;
  // Returns what the scale answered when the step is a command to it.
  std::function<std::string(Scale&, sim::SimulatedScale&)> act;
};

constexpr double kDemoSeconds = 15.0;
constexpr std::size_t kWeightWidth = 14;

// A zero, tare or units command is answered with a status and no weight,
// so its answer is told on its own line; the reading line waits for the
// next weight.
std::string Command(const std::string& name, const Result<Status>& answer,
                    std::vector<std::string> (*refusal)(const Status&)) {
  if (!answer) {
    return "the scale did not answer the " + name +
           " command: " + answer.failure().reason;
  }
  return OutcomeWords(
      name, refusal ? refusal(*answer) : std::vector<std::string>{}, *answer);
}

// The program as the user can run it from where they are: as it was
// started ("build/apps/kolvar", "./kolvar"), or "kolvar" when it was found
// on the PATH.
std::string ProgramToRun(const std::string& started_as) {
  if (started_as.find_first_of("/\\") == std::string::npos) return "kolvar";
  return started_as;
}

int RunDemo(const std::string& program) {
  Interrupts interrupts;
  sim::SimulatedScale scale;
  sim::TcpServer server(scale, 0);
  try {
    server.Start();
  } catch (const std::exception& e) {
    std::cerr << "kolvar demo: cannot start the simulated scale: " << e.what()
              << "\n";
    return kExitFailed;
  }

  AppHost host;
  const bool tty = StandardOutputIsTerminal();
  std::string shown;
  int readings = 0;
  auto show = [&](const Reading& r) {
    const std::string line =
        ReadingWords(r.value, r.units, r.status, kWeightWidth);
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
  // Every weight reply raises a weight event and then a status event; the
  // line is drawn at the status event, when both parts of the same reply
  // are decoded. A status event without a weight before it answers a
  // command, which reads no weight, and draws nothing.
  bool weight_pending = false;
  auto on_event = [&](Scale& s, const Scale::Event& event) {
    switch (event.code) {
      case kEventWeight: weight_pending = true; break;
      case kEventStatus:
        if (weight_pending) show(s.LastReading());
        weight_pending = false;
        break;
      default: say("! " + event.Words()); break;
    }
  };

  bool interrupted = false;
  const Interrupts::Delivery delivery = interrupts.Deliver(host, [&] {
    interrupted = true;
    host.Stop();
  });

  Scale control(host);
  control.SetOnEvent(on_event);
  control.UseTcpClient("127.0.0.1", server.port());
  control.SetUpdates(kvSyncStdReso, kvSync10PerSec);
  control.SetNotification(kvEveryWeight, kvEveryStatus);

  std::printf(
      "Kolvar demo: a simulated TQS scale on 127.0.0.1:%u, the control "
      "polling it 10 times a second over TCP (Ctrl-C ends it).\n",
      static_cast<unsigned>(server.port()));
  if (const Result<> opened = control.Open(); !opened) {
    std::cerr << "kolvar demo: the control could not open the simulated "
                 "scale: "
              << opened.failure().reason << "\n";
    return kExitFailed;
  }
  say("Connected; the platter is empty.");

  const Step steps[] = {
      {1.0, "Placing a 2.5 kg load; it settles...",
       [](Scale&, sim::SimulatedScale& s) {
         s.PlaceLoad(2.5);
         return std::string();
       }},
      {3.5, "Taring: the load becomes the tare, the display goes net.",
       [](Scale& c, sim::SimulatedScale&) {
         return Command("tare", c.Tare(), TareRefusal);
       }},
      {5.0, "Adding 1.25 kg...",
       [](Scale&, sim::SimulatedScale& s) {
         s.PlaceLoad(3.75);
         return std::string();
       }},
      {7.5, "Taking everything off: net goes below zero.",
       [](Scale&, sim::SimulatedScale& s) {
         s.RemoveLoad();
         return std::string();
       }},
      {9.5, "Zeroing: back to gross, tare cleared.",
       [](Scale& c, sim::SimulatedScale&) {
         return Command("zero", c.Zero(), ZeroRefusal);
       }},
      {10.5, "Changing units.",
       [](Scale& c, sim::SimulatedScale&) {
         return Command("units", c.ChangeUnits(), nullptr);
       }},
      {11.5, "Placing 1.2 kg...",
       [](Scale&, sim::SimulatedScale& s) {
         s.PlaceLoad(1.2);
         return std::string();
       }},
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
    const std::string answer = step.act(control, scale);
    if (!answer.empty()) say("  (" + answer + ")");
  }
  if (!interrupted && kDemoSeconds > elapsed())
    host.RunFor(kDemoSeconds - elapsed());

  control.Close();
  server.Stop();
  // The live line stays as the last reading; what follows goes below it.
  if (tty && !shown.empty()) std::printf("\n");
  shown.clear();
  say(interrupted ? "Stopped early." : "Demo finished.");
  std::printf(
      "%d readings shown. Try `%s sim --help` and `%s watch --help` "
      "next.\n",
      readings, program.c_str(), program.c_str());
  std::fflush(stdout);
  return interrupted ? kExitInterrupted : kExitDone;
}

}  // namespace

void AddDemoCommand(CLI::App& app, int* status, const std::string& started_as) {
  auto* cmd = app.add_subcommand(
      "demo",
      "Show the control on a built-in simulated scale for about 15 seconds");
  cmd->callback([status, program = ProgramToRun(started_as)] {
    *status = RunDemo(program);
  });
}

}  // namespace kolvar::app
