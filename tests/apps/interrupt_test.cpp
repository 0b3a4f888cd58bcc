// Ctrl-C ends the long-running commands cleanly, with status 130 as shells
// expect of a command a signal ended, also while the simulator's threads
// run; a hang-up ends them the same way, and a reader of their output that
// goes away ends them quietly.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "child_program.h"
#include "scripted_scale.h"
#include "test_places.h"

namespace kolvar::app {
namespace {

namespace fs = std::filesystem;

void InterruptAfter(const std::string& text, std::vector<std::string> args,
                    const std::string& goodbye) {
  ChildProgram program(std::move(args), false);
  bool sent = false;
  const ProgramRun run =
      program.Finish(30, [&](pid_t pid, const std::string& out) {
        if (!sent && out.find(text) != std::string::npos) {
          sent = true;
          kill(pid, SIGINT);
        }
      });
  EXPECT_TRUE(sent) << run.out << run.err;
  EXPECT_EQ(run.status, 130) << run.out << run.err;
  // Printed on the way out, after the text the signal followed.
  const std::size_t start = run.out.find(text);
  ASSERT_NE(start, std::string::npos) << run.out;
  EXPECT_NE(run.out.find(goodbye, start + text.size()), std::string::npos)
      << run.out;
}

TEST(Interrupt, CtrlCEndsTheDemoEarly) {
  InterruptAfter("Connected", {"demo"}, "Stopped early.");
}

TEST(Interrupt, CtrlCEndsTheSimulator) {
  InterruptAfter("Simulated TQS scale", {"sim", "--tcp-server", "0"},
                 "Simulated scale stopped.");
}

// The console reads no line during a listen wait, so only a signal can end
// one that waits for a scale that never connects.
TEST(Interrupt, CtrlCEndsAConsoleThatListensForAScale) {
  ChildProgram console({"console"}, true);
  console.Send("set CommType 2");
  console.Send("call ScaleOpen -1");
  EXPECT_EQ(console.ReadLine(), R"({"ok": true})");
  EXPECT_EQ(console.ReadLine(0.3), "<timeout>") << "still listening";
  kill(console.pid(), SIGINT);
  EXPECT_EQ(console.ReadLine(), R"({"result": 0, "connectassert": -1})");
  EXPECT_EQ(console.Finish().status, 130);
}

// pump runs the loop for its seconds, but a signal ends it as it ends every
// other wait: the pump answers, and the console ends with status 130.
TEST(Interrupt, ASignalEndsAConsoleThatPumps) {
  for (const int signal : {SIGINT, SIGTERM}) {
    ChildProgram console({"console"}, true);
    // One write: both lines are read together, so the pump starts right
    // after the reply to get, before the loop looks at the signal.
    console.Send("get CommType\npump 60");
    ASSERT_EQ(console.ReadLine(), R"({"value": 0})");
    kill(console.pid(), signal);
    EXPECT_EQ(console.ReadLine(20), R"({"ok": true})")
        << "a signal " << signal << " ends the pump well before 60 s";
    const ProgramRun run = console.Finish(20);
    EXPECT_EQ(run.status, 130) << signal << ": " << run.err;
    EXPECT_EQ(run.out, "") << signal;
  }
}

// A command run until it is busy at what it does.
struct Busy {
  std::string name;
  std::vector<std::string> args;
  std::string input;  // written at once; empty: no input
  // Whether it is busy now, from its output so far.
  std::function<bool(const std::string&)> ready;
  std::string goodbye;  // in its output or its errors when it ended
  fs::path link;        // a simulator's link, gone when it ended
};

// Runs it until it is busy; then calls end and reads the rest.
ProgramRun RunUntilBusy(const Busy& busy,
                        const std::function<void(ChildProgram&)>& end) {
  ChildProgram program(busy.args, !busy.input.empty());
  if (!busy.input.empty()) program.Send(busy.input);
  std::string out;
  bool ready = false;
  for (int i = 0; i < 600 && !(ready = busy.ready(out)); ++i) {
    const std::string line = program.ReadLine(0.05);
    if (line == "<end>") break;
    if (line != "<timeout>") out += line + "\n";
  }
  EXPECT_TRUE(ready) << busy.name << ": " << out;
  end(program);
  ProgramRun run = program.Finish();
  run.out = out + run.out;
  return run;
}

std::function<bool(const std::string&)> Says(const std::string& text) {
  return [text](const std::string& out) {
    return out.find(text) != std::string::npos;
  };
}

// SIGHUP (a closed terminal, an ended session) ends every command but the
// gateway as Ctrl-C does: the same status, the same clean end, and no
// simulator's link left behind.
TEST(HangUp, EndsEachCommandAsCtrlCDoes) {
  ScriptedScale answering(true);
  ScriptedScale silent(false);
  TempDir dir;
  const fs::path link = dir.path / "scale";
  const auto address = [](const ScriptedScale& scale) {
    return "127.0.0.1:" + std::to_string(scale.port());
  };
  const std::vector<Busy> commands = {
      {"demo", {"demo"}, "", Says("Connected"), "Stopped early.", {}},
      {"sim on TCP",
       {"sim", "--tcp-server", "0"},
       "",
       Says("Simulated TQS scale"),
       "Simulated scale stopped.",
       {}},
      {"sim with a link",
       {"sim", "--pty", "--link", link.string()},
       "",
       Says("Simulated TQS scale"),
       "Simulated scale stopped.",
       link},
      {"watch",
       {"watch", "--rate", "10", "--tcp-client", address(answering)},
       "",
       Says(" lb "),
       "kolvar watch: stopped",
       {}},
      // In the wait for the reply to its opening probe.
      {"weigh",
       {"weigh", "--tcp-client", address(silent)},
       "",
       [&silent, heard = std::make_shared<std::size_t>(0)](const std::string&) {
         // A probe heard since the last run's.
         const std::size_t now = silent.heard().size();
         if (now == *heard) return false;
         *heard = now;
         return true;
       },
       "",
       {}},
      // Both lines are read together: the pump starts right after the
      // reply to get.
      {"console",
       {"console"},
       "get CommType\npump 60",
       Says(R"({"value": 0})"),
       R"({"ok": true})",
       {}},
  };
  for (const Busy& command : commands) {
    ProgramRun ended[2];
    const int signals[2] = {SIGINT, SIGHUP};
    for (int i = 0; i < 2; ++i) {
      ended[i] = RunUntilBusy(command, [&](ChildProgram& program) {
        kill(program.pid(), signals[i]);
      });
      if (!command.link.empty()) {
        EXPECT_FALSE(fs::is_symlink(command.link))
            << command.name << ", signal " << signals[i];
      }
      EXPECT_NE((ended[i].out + ended[i].err).find(command.goodbye),
                std::string::npos)
          << command.name << ", signal " << signals[i] << ":\n"
          << ended[i].out << ended[i].err;
    }
    EXPECT_NE(ended[1].status, -1) << command.name << " died of SIGHUP";
    EXPECT_EQ(ended[1].status, ended[0].status) << command.name << ":\n"
                                                << ended[1].err;
  }
}

bool EveryLineStartsWith(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) != 0) return false;
  }
  return true;
}

// `kolvar watch | head -1`: once its reader has gone, the command ends as
// after Ctrl-C, closing what it opened, with the status shells give a death
// by SIGPIPE (141) and no complaint on its standard error.
TEST(ClosedReader, EndsTheCommandQuietlyWithStatus141) {
  ScriptedScale scale(true);
  TempDir dir;
  const fs::path link = dir.path / "scale";
  const std::vector<std::pair<Busy, std::string>> commands = {
      {{"watch",
        {"watch", "--rate", "10", "--tcp-client",
         "127.0.0.1:" + std::to_string(scale.port())},
        "",
        Says(" lb "),
        "kolvar watch: stopped",
        {}},
       "kolvar watch: "},
      {{"sim with a link",
        {"sim", "--pty", "--link", link.string()},
        "",
        Says("Simulated TQS scale"),
        "",
        link},
       "sim: "},
  };
  for (const auto& [command, error_prefix] : commands) {
    const ProgramRun run = RunUntilBusy(
        command, [](ChildProgram& program) { program.CloseOutput(); });
    EXPECT_EQ(run.status, 141) << command.name << ":\n" << run.err;
    EXPECT_TRUE(EveryLineStartsWith(run.err, error_prefix))
        << command.name << ":\n"
        << run.err;
    EXPECT_EQ(run.err.find("rror"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(command.goodbye), std::string::npos) << run.err;
    if (!command.link.empty()) {
      EXPECT_FALSE(fs::is_symlink(command.link)) << command.name;
    }
  }
}

}  // namespace
}  // namespace kolvar::app
