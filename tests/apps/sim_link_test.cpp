// kolvar sim --pty --link NAME and the name's other users: a simulator
// still serving it, one killed before it could remove it, and a control
// that opened it before it was pointed at another terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "child_program.h"

namespace kolvar::app {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  TempDir() {
    path = fs::path(::testing::TempDir()) /
           ("kolvar-sim-link-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

std::vector<std::string> SimOn(const fs::path& link) {
  return {"sim", "--pty", "--link", link.string()};
}

// The terminal a simulator's first line says it serves.
std::string TerminalOf(const std::string& started) {
  const std::string kOn = "on the pseudo-terminal ";
  const std::size_t at = started.find(kOn);
  if (at == std::string::npos) return "";
  const std::size_t from = at + kOn.size();
  return started.substr(from, started.find(',', from) - from);
}

TEST(SimLink, ANameAnotherSimulatorServesIsRefusedAStaleOneTaken) {
  TempDir dir;
  const fs::path link = dir.path / "scale";
  ChildProgram first(SimOn(link), false);
  const std::string first_terminal = TerminalOf(first.ReadLine());
  ASSERT_FALSE(first_terminal.empty());
  ASSERT_EQ(fs::read_symlink(link), first_terminal);

  const ProgramRun refused = ChildProgram(SimOn(link), false).Finish();
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("kolvar sim: cannot start: " + link.string() +
                             " is served by another simulator (process " +
                             std::to_string(first.pid()) + ")"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(fs::read_symlink(link), first_terminal) << "left as it was";

  // Killed, it cannot remove its link: the next simulator takes it over.
  kill(first.pid(), SIGKILL);
  first.Finish();
  ASSERT_TRUE(fs::is_symlink(link));
  ChildProgram next(SimOn(link), false);
  const std::string next_terminal = TerminalOf(next.ReadLine());
  ASSERT_FALSE(next_terminal.empty());
  EXPECT_EQ(fs::read_symlink(link), next_terminal);
  const ProgramRun status =
      ChildProgram({"status", "--serial", link.string()}, false).Finish();
  EXPECT_EQ(status.status, 0) << status.err;

  kill(next.pid(), SIGTERM);
  next.Finish();
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(link.string() + ".lock"));
}

}  // namespace
}  // namespace kolvar::app
