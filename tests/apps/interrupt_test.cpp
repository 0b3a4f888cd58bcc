// Ctrl-C ends the long-running commands cleanly, with status 0, also while
// the simulator's threads run.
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
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(goodbye), std::string::npos) << run.out;
}

TEST(Interrupt, CtrlCEndsTheDemoEarly) {
  InterruptAfter("Connected", {"demo"}, "Stopped early.");
}

TEST(Interrupt, CtrlCEndsTheSimulator) {
  InterruptAfter("Simulated TQS scale", {"sim", "--tcp-server", "0"},
                 "Type a command");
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
  EXPECT_EQ(console.Finish().status, 0);
}

}  // namespace
}  // namespace kolvar::app
