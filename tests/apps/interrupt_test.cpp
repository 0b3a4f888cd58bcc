// Ctrl-C ends the long-running commands cleanly, with status 130 as shells
// expect of a command a signal ended, also while the simulator's threads
// run.
#include <gtest/gtest.h>
#include <signal.h>

#include "child_program.h"

namespace kolvar::app {
namespace {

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

}  // namespace
}  // namespace kolvar::app
