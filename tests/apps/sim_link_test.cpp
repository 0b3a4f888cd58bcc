// kolvar sim --pty --link NAME and the name's other users: a simulator
// still serving it, one killed before it could remove it, and a control
// that opened it before it was pointed at another terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "child_program.h"
#include "test_places.h"

namespace kolvar::app {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> SimOn(const fs::path& link) {
  return {"sim", "--pty", "--link", link.string()};
}

// The terminal a simulator's first line says it serves.
std::string TerminalOf(const std::string& started) {
  const std::string kOn = "on the pseudo-terminal ";
  const std::size_t at = started.find(kOn);
  if (at == std::string::npos) return "";
  const std::size_t from = at + kOn.size();
  return started.substr(from, started.find_first_of(", ", from) - from);
}

TEST(SimLink, ANameAnotherSimulatorServesIsRefusedAStaleOneTaken) {
  TempDir dir;
  const fs::path link = dir.path / "scale";
  ChildProgram first(SimOn(link), false);
  const std::string first_terminal = TerminalOf(first.ReadLine());
  ASSERT_FALSE(first_terminal.empty());
  ASSERT_EQ(fs::read_symlink(link), first_terminal);

  const ProgramRun refused = ChildProgram(SimOn(link), false).Finish();
  EXPECT_EQ(refused.status, 1) << refused.err;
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

  // A file of the lock's name that holds something else is someone's own.
  std::ofstream(link.string() + ".lock") << "keep me\n";
  const ProgramRun kept = ChildProgram(SimOn(link), false).Finish();
  EXPECT_EQ(kept.status, 1) << kept.err;
  EXPECT_NE(kept.err.find("choose another --link name"), std::string::npos)
      << kept.err;
  std::string content;
  std::getline(std::ifstream(link.string() + ".lock"), content);
  EXPECT_EQ(content, "keep me");
  EXPECT_FALSE(fs::exists(link));
}

// Lines of a program until one holds the text; all of them.
std::string ReadUntil(ChildProgram& program, const std::string& text) {
  std::string seen;
  for (;;) {
    const std::string line = program.ReadLine(15);
    if (line == "<timeout>" || line == "<end>") return seen + line;
    seen += line + "\n";
    if (line.find(text) != std::string::npos) return seen;
  }
}

// The link is pointed at another simulator's terminal while watch has the
// first one's open; when that one ends, watch opens the name again and
// says that it now leads to another device, in each format.
TEST(SimLink, WatchSaysWhenTheNameLeadsToAnotherDevice) {
  for (const std::string format : {"text", "json"}) {
    TempDir dir;
    const fs::path link = dir.path / "scale";
    ChildProgram first(SimOn(link), false);
    const std::string was = TerminalOf(first.ReadLine());
    ChildProgram other({"sim", "--pty"}, false);
    const std::string now = TerminalOf(other.ReadLine());
    ASSERT_FALSE(was.empty());
    ASSERT_FALSE(now.empty());
    ASSERT_NE(was, now);
    ChildProgram watch({"watch", "--serial", link.string(), "--rate", "10",
                        "--format", format},
                       false);
    const std::string reading = format == "json" ? "\"reading\"" : " lb ";
    ASSERT_NE(ReadUntil(watch, reading).find(reading), std::string::npos);

    const fs::path repointed = dir.path / "repointed";
    fs::create_symlink(now, repointed);
    fs::rename(repointed, link);
    kill(first.pid(), SIGTERM);
    first.Finish();
    ASSERT_EQ(fs::read_symlink(link), now) << "not the first one's to remove";

    const std::string words = "the device at " + link.string() +
                              " is now a different device (was " + was +
                              ", now " + now + ")";
    const std::string told = ReadUntil(watch, "different device");
    if (format == "json") {
      EXPECT_NE(told.find("{\"event\":\"device-changed\",\"text\":\"" + words +
                          "\",\"path\":\"" + link.string() + "\",\"was\":\"" +
                          was + "\",\"now\":\"" + now + "\""),
                std::string::npos)
          << told;
    } else {
      EXPECT_NE(told.find("  ! " + words + "\n"), std::string::npos) << told;
    }
    kill(watch.pid(), SIGINT);
    watch.Finish();
    kill(other.pid(), SIGINT);
    other.Finish();
  }
}

}  // namespace
}  // namespace kolvar::app
