// One exit status for one outcome, whichever command meets it: the table
// that kolvar --help, the man page and the README give.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_program.h"
#include "scripted_scale.h"
#include "test_places.h"

namespace kolvar::app {
namespace {

// A loopback port that nothing listens on: bound, then let go.
int RefusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);
  return ntohs(a.sin_port);
}

const std::vector<std::string> kOneShots = {"weigh", "zero", "tare", "units",
                                            "status"};

struct Outcome {
  const char* name;
  // The link options, after the command; each one-shot and watch (with
  // its extra arguments) run with them.
  std::vector<std::string> link;
  std::vector<std::string> watch_extra;
  int status;
  std::string err;  // a part of standard error
};

TEST(ExitStatus, OneOutcomeOneStatusInEveryCommand) {
  const TakenPort taken;
  const std::string taken_port = std::to_string(taken.port());
  const std::string missing_store =
      (std::filesystem::path(testing::TempDir()) / "kolvar-no-such-store")
          .string();
  const Outcome outcomes[] = {
      {"missing device",
       {"--serial", "/dev/kolvar-no-such-device"},
       {"--no-reconnect"},
       1,
       "cannot open /dev/kolvar-no-such-device: No such file or directory; "
       "kolvar ports lists the serial devices"},
      // Trying again does not free a port that another program holds.
      {"port in use",
       {"--tcp-server", taken_port},
       {},
       1,
       "--tcp-server " + taken_port + ": port " + taken_port +
           " is in use by another program; choose another port"},
      {"refused connection",
       {"--tcp-client", "127.0.0.1:" + std::to_string(RefusedPort())},
       {"--no-reconnect"},
       1,
       "connection refused"},
      {"a store that does not load",
       {"--store", missing_store},
       {},
       2,
       "cannot load the saved control"},
      {"two links",
       {"--serial", "/dev/null", "--tcp-server", "1"},
       {},
       2,
       "kolvar: choose one link"},
  };
  for (const Outcome& o : outcomes) {
    std::vector<std::vector<std::string>> runs;
    for (const std::string& command : kOneShots) {
      std::vector<std::string> args = {command};
      args.insert(args.end(), o.link.begin(), o.link.end());
      runs.push_back(args);
    }
    std::vector<std::string> watch = {"watch"};
    watch.insert(watch.end(), o.link.begin(), o.link.end());
    watch.insert(watch.end(), o.watch_extra.begin(), o.watch_extra.end());
    runs.push_back(watch);
    for (const std::vector<std::string>& args : runs) {
      const ProgramRun run = ChildProgram(args, false).Finish();
      EXPECT_EQ(run.status, o.status) << o.name << ": " << args[0] << "\n"
                                      << run.err;
      EXPECT_NE(run.err.find(o.err), std::string::npos)
          << o.name << ": " << args[0] << "\n"
          << run.err;
    }
  }
}

// Interrupted is 130, as shells report a command that a signal ended; a
// watch that reached what was asked is 0.
TEST(ExitStatus, InterruptedWatchIs130AndAFinishedOneIs0) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const TakenPort silent;  // connects, and never answers the probe
    ChildProgram watch({"watch", "--format", "csv", "--tcp-client",
                        "127.0.0.1:" + std::to_string(silent.port())},
                       false);
    // The header comes before any reading: the watch runs.
    ASSERT_NE(watch.ReadLine().find("sequence,"), std::string::npos);
    kill(watch.pid(), signal);
    const ProgramRun run = watch.Finish();
    EXPECT_EQ(run.status, 130) << signal << ": " << run.err;
  }
  ScriptedScale scale(true);
  const ProgramRun counted =
      ChildProgram({"watch", "--count", "2", "--tcp-client",
                    "127.0.0.1:" + std::to_string(scale.port())},
                   false)
          .Finish();
  EXPECT_EQ(counted.status, 0) << counted.err;
}

// A one-shot interrupted while it waits for a weight to settle ends then,
// not when its --timeout is over.
TEST(ExitStatus, InterruptedWeighingIs130) {
  // Always in motion: it never settles.
  ScriptedScale scale(true, {{"W", "\n    1.00 lb\r\nA@@\r\x03"}});
  ChildProgram weigh({"weigh", "--stable", "--timeout", "600", "--tcp-client",
                      "127.0.0.1:" + std::to_string(scale.port())},
                     false);
  // Until it weighs, with a bound so that a fault fails instead of hanging.
  for (int i = 0; i < 1000 && scale.heard().find('W') == std::string::npos;
       ++i) {
    usleep(10000);
  }
  ASSERT_NE(scale.heard().find('W'), std::string::npos) << scale.heard();
  kill(weigh.pid(), SIGINT);
  const ProgramRun run = weigh.Finish(60);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("kolvar weigh: stopped before the scale answered"),
            std::string::npos)
      << run.err;
}

// The table is printed by kolvar --help, which the man page is made from.
TEST(ExitStatus, TheHelpGivesTheTable) {
  const ProgramRun run = ChildProgram({"--help"}, false).Finish();
  EXPECT_EQ(run.status, 0);
  for (const char* row : {"Exit status", "  0    done as asked",
                          "  1    no scale", "  2    a usage error",
                          "  130  ended by Ctrl-C, SIGINT, SIGTERM or "
                          "SIGHUP",
                          "  141  standard output was closed"}) {
    EXPECT_NE(run.out.find(row), std::string::npos) << row << "\n" << run.out;
  }
}

// Output that could not be written is no result: a full disk on standard
// output is status 1 and says why, from a one-shot, a watch (which stops
// rather than weighing for no one) and the console alike.
TEST(ExitStatus, AStandardOutputThatCannotBeWrittenIs1InWords) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const ScriptedScale scale(true);
  const std::string link = "127.0.0.1:" + std::to_string(scale.port());
  const std::vector<std::vector<std::string>> runs = {
      {"weigh", "--tcp-client", link, "--json"},
      {"status", "--tcp-client", link},
      {"watch", "--tcp-client", link},
      {"ports"},
      {"console"},
  };
  for (const std::vector<std::string>& args : runs) {
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > /dev/full",
                                      ProgramUnderTest()};
    shell.insert(shell.end(), args.begin(), args.end());
    ChildProgram child("/bin/sh", shell, true);
    child.Send("get OpMode");
    child.CloseInput();
    const ProgramRun run = child.Finish(20);
    EXPECT_EQ(run.status, 1) << args[0] << "\n" << run.err;
    EXPECT_NE(run.err.find("kolvar: cannot write standard output: "),
              std::string::npos)
        << args[0] << "\n"
        << run.err;
  }
}

}  // namespace
}  // namespace kolvar::app
