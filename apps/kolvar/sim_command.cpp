// kolvar sim: a TQS scale in software, or one replayed from a wire trace,
// on a TCP port, as a TCP client, behind a pseudo-terminal, or on a terminal
// device.
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app_host.h"
#include "base/byte_quoting.h"
#include "commands.h"
#include "decimal_text.h"
#include "exit_status.h"
#include "interrupts.h"
#include "link_options.h"
#include "replay_file.h"
#include "sim/tcp_client.h"
#include "sim/tcp_server.h"
#include "sim_pty.h"
#include "standard_input.h"
#include "usage_errors.h"

namespace kolvar::app {
namespace {

struct SimOptions {
  // -1 stands for not given, because 0 is a valid port here and lets the system pick one.
  int tcp_server = -1;
  std::string tcp_client;
  bool pty = false;
  std::string link;
  std::string serial;
  std::string settings = "9600,E,7,1";
  std::string bind = "127.0.0.1";
  std::string wire;
  std::string fault = "none";
  // Read by ReadDecimal, not by the option parser, which would follow the
  // locale's decimal point.
  std::string load_kg = "0";
  std::string settle_seconds = "1.5";
  std::string replay;
  bool at_once = false;
};

constexpr const char* kSimHelp =
    "Type a command and Enter while it runs:\n"
    "  load KG    the platter now carries KG kilograms (it settles, in "
    "motion)\n"
    "  remove     takes the load off\n"
    "  over       pushes it over capacity\n"
    "  fault NAME none, silent, question, garbage, pieces or drop\n"
    "  show       what the scale holds now\n"
    "  quit       ends it (so does Ctrl-C; without input it serves on until\n"
    "             Ctrl-C, SIGTERM or SIGHUP)\n";

void Show(const sim::SimulatedScale& scale) {
  // The figures and status words come from one snapshot, while the transport may be answering
  // commands on its own thread; the fault is asked of the scale separately.
  const sim::ScaleSnapshot s = scale.Snapshot();
  std::cout << "scale: " << DecimalText(s.gross_kg) << " kg gross, tare "
            << DecimalText(s.tare_kg) << " kg, showing "
            << DecimalText(s.weight) << " " << sim::UnitsName(s.units)
            << (s.status.in_motion ? ", in motion" : "")
            << (s.status.at_zero ? ", at zero" : "")
            << (s.status.over_capacity ? ", over capacity" : "")
            << (s.status.under_capacity ? ", under capacity" : "")
            << (s.status.net_mode ? ", net" : ", gross")
            << (s.status.zero_error ? ", zero error" : "") << ", fault "
            << sim::FaultName(scale.fault()) << std::endl;
}

// One line typed while the simulator runs; false to end.
bool Obey(sim::SimulatedScale& scale, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  try {
    // An empty line is no error and shows nothing.
    if (command.empty()) return true;
    if (command == "quit") return false;
    if (command == "load") {
      // The second word is read only to refuse it: "load 2 5" leaves "5" in more and is turned
      // down, not taken as 2.
      std::string kg, more;
      words >> kg >> more;
      if (kg.empty() || !more.empty()) {
        throw std::invalid_argument(
            "load takes one number of kilograms, e.g. load 2.5");
      }
      const std::optional<double> number = ReadDecimal(kg);
      if (!number) {
        throw std::invalid_argument(
            "load takes kilograms with '.' as the decimal point, e.g. load "
            "2.5; not " +
            QuoteBytes(kg));
      }
      scale.PlaceLoad(*number);
    } else if (command == "remove") {
      scale.RemoveLoad();
    } else if (command == "over") {
      scale.PushOverCapacity();
    } else if (command == "fault") {
      std::string name;
      words >> name;
      scale.SetFault(sim::FaultFromName(name));
    } else if (command != "show") {
      throw std::invalid_argument("unknown command \"" + command + "\"\n" +
                                  kSimHelp);
    }
    // Each command that went through ends by showing the scale, so "show" itself needs no branch
    // of its own; a command that threw skips this.
    Show(scale);
  } catch (const std::exception& e) {
    // A mistyped command costs only its message: the function still returns true and the simulator
    // serves on.
    std::cout << e.what() << std::endl;
  }
  return true;
}

constexpr const char* kReplayHelp =
    "Type show or quit and Enter while it replays; the recording decides\n"
    "every answer, so load, remove, over and fault do nothing.\n";

// One line typed while a recording replays; false to end.
bool ObeyReplay(const sim::ReplayScale& replay, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "quit") return false;
  if (command == "show") {
    std::cout << "replay: answered " << replay.answered() << " commands of "
              << replay.exchanges() << " recorded" << std::endl;
  } else if (!command.empty()) {
    std::cout << kReplayHelp << std::flush;
  }
  return true;
}

// Reads the number of a command line option. The exception names the option, and RunSim turns it
// into a usage error.
double OptionNumber(const char* option, const std::string& text) {
  const std::optional<double> number = ReadDecimal(text);
  if (!number) {
    throw std::invalid_argument(std::string(option) +
                                " takes a number with '.' as the decimal "
                                "point, e.g. 2.5; not " +
                                QuoteBytes(text));
  }
  return *number;
}

int RunSim(const SimOptions& o) {
  // Each test counts as 0 or 1, so --pty with --serial gives 2 and is refused. A sum of 0 is
  // allowed and ends in the TCP server on its default port.
  const int links =
      (o.tcp_server >= 0) + !o.tcp_client.empty() + o.pty + !o.serial.empty();
  if (links > 1) {
    std::cerr << UsageLine("sim",
                           "choose one of --tcp-server, --tcp-client, --pty, "
                           "--serial")
              << "\n";
    return kExitUsage;
  }
  // The transport holds a reference to the scale or the replay, so both are declared before it:
  // locals are destroyed in reverse order, and the transport goes first.
  sim::SimulatedScale scale;
  std::unique_ptr<sim::ReplayScale> replay;
  try {
    // Both numbers are read before the scale is touched. Whatever throws in this block counts as a
    // wrong option value and ends with the usage status.
    const double load_kg = OptionNumber("--load", o.load_kg);
    const double settle_seconds = OptionNumber("--settle", o.settle_seconds);
    scale.SetFault(sim::FaultFromName(o.fault));
    scale.SetLineSettings(o.wire);
    scale.SetSettleTime(sim::Seconds(settle_seconds));
    if (load_kg != 0) scale.PlaceLoad(load_kg);
  } catch (const std::exception& e) {
    std::cerr << UsageLine("sim", e.what()) << "\n";
    return kExitUsage;
  }
  // A trace that cannot be read or parsed has a block of its own: the message names the file's
  // trouble without pointing to --help, though the exit status is the same as for wrong usage.
  try {
    if (!o.replay.empty()) {
      replay = std::make_unique<sim::ReplayScale>(
          WireRecordsOf(ReadTraceFile(o.replay)), !o.at_once);
    }
  } catch (const std::exception& e) {
    std::cerr << "kolvar sim: " << e.what() << "\n";
    return kExitUsage;
  }
  // The two scales share only the base class, so one branch is cast to it to give the conditional
  // a common type. The result is a reference to the object itself, not a copy.
  sim::Responder& responder =
      replay ? static_cast<sim::Responder&>(*replay) : scale;
  // This must come before any transport starts its thread. On POSIX the constructor blocks the
  // signals, and new threads inherit that mask; a thread with SIGTERM unblocked could take the
  // signal, and the process would end without the cleanup below.
  Interrupts interrupts;
  // Events go to standard error, apart from the answers to typed commands on standard output.
  auto log = [](const std::string& text) {
    std::cerr << "sim: " << text << std::endl;
  };

  std::unique_ptr<sim::Transport> transport;
  std::string where;
  try {
    if (o.pty) {
      transport = StartPtySimulator(responder, log, o.link, &where);
    } else if (!o.serial.empty()) {
      transport = StartSerialLineSimulator(responder, o.serial, o.settings, log,
                                           &where);
    } else if (!o.tcp_client.empty()) {
      const HostPort peer = ParseHostPort(o.tcp_client);
      transport = std::make_unique<sim::TcpClient>(
          responder, peer.host, static_cast<std::uint16_t>(peer.port), log);
      transport->Start();
      where = "connecting to " + o.tcp_client +
              " (again whenever the connection ends)";
    } else {
      // No link option at all leads here too, with port 10001.
      const int port = o.tcp_server >= 0 ? o.tcp_server : 10001;
      auto server =
          std::make_unique<sim::TcpServer>(responder, port, o.bind, log);
      server->Start();
      // The port is asked of the started server, not taken from the option: with --tcp-server 0
      // the text must show the port that was picked. It is also needed before the server is moved
      // into the base class pointer.
      const std::string address = HostPortText(o.bind, server->port());
      where =
          "on TCP " + address + " (connect with --tcp-client " + address + ")";
      transport = std::move(server);
    }
  } catch (const UsageError& e) {
    std::cerr << UsageLine("sim", e.what()) << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "kolvar sim: cannot start: " << e.what() << "\n";
    return kExitFailed;
  }
  // Nothing is announced until the transport has started, so a script that waits for this line can
  // connect once it appears.
  if (replay) {
    std::cout << "Replayed TQS scale " << where << "." << std::endl;
    std::cout << "It answers " << replay->exchanges()
              << " recorded commands from " << o.replay
              << (o.at_once ? ", at once." : ", in the recorded timing.")
              << std::endl;
    std::cout << kReplayHelp << std::flush;
  } else {
    std::cout << "Simulated TQS scale " << where << "." << std::endl;
    if (!o.wire.empty())
      std::cout << "Replies take the wire time of " << o.wire << "."
                << std::endl;
    std::cout << kSimHelp << std::flush;
  }

  // Typed commands and interrupts arrive on a loop of their own; the
  // transport serves the line on its thread meanwhile.
  AppHost host;
  // Tells the two ways of ending apart for the exit status: "quit" stops the host and leaves this
  // false, an interrupt sets it.
  bool interrupted = false;
  // The handler also runs when standard output is a pipe whose reader has gone, which then counts
  // as an interrupt. The delivery is kept in a variable that lives through Run, and it is declared
  // after the host it refers to so that it is destroyed first.
  const Interrupts::Delivery delivery = interrupts.Deliver(host, [&] {
    interrupted = true;
    host.Stop();
  });
  // Input comes in pieces that may break anywhere: "lo" and then "ad 2\n" make the one line "load
  // 2". Text after the last newline waits here, and is not obeyed if the input ends without
  // another.
  std::string pending;
  StandardInput input(
      host,
      [&](std::string_view bytes) {
        pending.append(bytes);
        std::size_t newline;
        // One piece may hold several lines, and they are obeyed in order.
        while ((newline = pending.find('\n')) != std::string::npos) {
          const std::string line = pending.substr(0, newline);
          // The line is taken out of the buffer before it is obeyed, so no line is obeyed twice.
          pending.erase(0, newline + 1);
          const bool go_on =
              replay ? ObeyReplay(*replay, line) : Obey(scale, line);
          if (!go_on) {
            // Lines already received after "quit" are dropped: the return leaves the loop without
            // looking at them.
            host.Stop();
            return;
          }
        }
      },
      // Without input it serves until an interrupt ends it.
      [] {});
  // Blocks until "quit" or an interrupt calls Stop.
  host.Run();
  // The transport is stopped while the scale, the replay and the log it uses still exist, and
  // before the line below says that it has stopped.
  transport->Stop();
  std::cout << "Simulated scale stopped." << std::endl;
  return interrupted ? kExitInterrupted : kExitDone;
}

}  // namespace

void AddSimCommand(CLI::App& app, int* status) {
  // The parser writes into these fields after this function has returned. The callback's copy of
  // the shared pointer keeps them alive as long as the command itself.
  auto o = std::make_shared<SimOptions>();
  auto* cmd = app.add_subcommand(
      "sim",
      "Run a simulated TQS scale: kolvar sim --tcp-server 10001 | --tcp-client "
      "HOST:PORT | --pty [--link NAME] | --serial PATH [--replay TRACE]");
  auto* server =
      cmd->add_option("--tcp-server", o->tcp_server,
                      "Listen on this TCP port (default 10001; 0 picks one)")
          ->check(CLI::Range(0, 65535));
  auto* client =
      cmd->add_option("--tcp-client", o->tcp_client,
                      "Connect to a control that listens at HOST:PORT");
  auto* pty = cmd->add_flag(
      "--pty", o->pty, "Open a pseudo-terminal and serve it as a serial line");
  auto* link =
      cmd->add_option("--link", o->link,
                      "With --pty: keep this symbolic link pointing at the "
                      "pseudo-terminal, across drops and restarts (removed "
                      "when it ends, also by Ctrl-C, SIGTERM or SIGHUP; a "
                      "name that another running simulator serves is "
                      "refused)")
          ->option_text("NAME");
  auto* serial =
      cmd->add_option("--serial", o->serial,
                      "Serve an existing terminal device: one end of a socat "
                      "pair, or a serial adapter on a null-modem cable")
          ->option_text("PATH");
  auto* settings =
      cmd->add_option("--settings", o->settings,
                      "With --serial: the line, baud,parity,data bits,stop "
                      "bits (default 9600,E,7,1)")
          ->option_text("TEXT");
  // An exclusion works in both directions in CLI11, so each pair of the four links is named once:
  // the server against three, the client against two, the pseudo-terminal against one.
  server->excludes(client)->excludes(pty)->excludes(serial);
  client->excludes(pty)->excludes(serial);
  pty->excludes(serial);
  // Without its link option such a setting would have no effect, so it is refused instead of being
  // ignored.
  link->needs(pty);
  settings->needs(serial);
  // This has no such tie: it is read only when the TCP server is started, and that may happen with
  // no link option given.
  cmd->add_option(
      "--bind", o->bind,
      "Address the TCP server listens on (default 127.0.0.1; 0.0.0.0 "
      "or :: for every interface)");
  auto* wire = cmd->add_option(
      "--wire", o->wire,
      "Hold each reply back by its wire time at these line settings, "
      "e.g. 9600,E,7,1 (10 bits a character)");
  auto* fault = cmd->add_option(
      "--fault", o->fault,
      "Misbehave: none, silent, question, garbage, pieces, drop");
  auto* load = cmd->add_option("--load", o->load_kg,
                               "Start with this load on the platter, in kg")
                   ->option_text("KG");
  auto* settle =
      cmd->add_option("--settle", o->settle_seconds,
                      "Seconds a new load takes to settle (default 1.5)")
          ->option_text("SECONDS");
  auto* replay =
      cmd->add_option("--replay", o->replay,
                      "Answer as the scale recorded in this wire trace did "
                      "(kolvar weigh|watch ... --trace FILE records one)")
          ->option_text("FILE");
  cmd->add_flag("--at-once", o->at_once,
                "With --replay: answer at once, not in the recorded timing")
      ->needs(replay);
  // A recording fixes both the answers and their timing, so the options that shape the simulated
  // scale are refused along with it.
  replay->excludes(wire)->excludes(fault)->excludes(load)->excludes(settle);
  cmd->footer(kSimHelp);
  // Runs once the command line has parsed with this command in it; the simulator serves inside
  // this call, and its exit status goes out through the pointer.
  cmd->callback([status, o] { *status = RunSim(*o); });
}

}  // namespace kolvar::app
