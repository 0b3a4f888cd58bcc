// A wire trace as a regression case: recorded against the simulator while
// it misbehaves, replayed into the control, giving the same results and
// events; and the kolvar command's --trace, sim --replay and weigh --stable.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_program.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "replay_file.h"
#include "sim/replay_scale.h"
#include "sim/tcp_server.h"

namespace kolvar::app {
namespace {

using nlohmann::json;

// Records the exchange between the control and a simulated scale, plays it back through
// ReplayScale and demands the same results and events. RunScript holds the fixed series of calls,
// so recording and replay differ in what answers on the port, not in what is asked. Later tests do
// the same with the kolvar program: SimProcess keeps a simulator in the background and yields its
// address, and RunKolvar runs one command to its end. A recording must be finished before a replay
// reads it, so the recording parts sit in blocks of their own. This class gives a test a folder
// for its traces.
class TempDir {
 public:
  TempDir()
      : path_(
            std::filesystem::temp_directory_path() /
            ("kolvar-replay-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

// What a run of the control showed: each call's result and reading, and
// the events raised, in order.
struct Transcript {
  std::vector<std::string> lines;
  std::vector<int16_t> events;
};

// The same calls against whatever answers on the port; `misbehave` sets the
// simulator's fault before each step (a replay needs none: the recording
// holds it).
Transcript RunScript(int port, const std::string& trace,
                     const std::function<void(sim::Fault)>& misbehave) {
  PosixHost host;
  Transcript t;
  host.SetOnScaleComm(
      [&t](Kolvar& k) { t.events.push_back(k.ScaleCommEvent()); });
  Kolvar k(host);
  k.InitProperties();
  k.SetCommType(kvTCPClient);
  k.SetRemoteHost("127.0.0.1");
  k.SetRemotePort(port);
  k.SetWtNotification(kvEveryWeight);
  k.SetStatusNotification(kvEveryStatus);
  // Set before the opening, so the trace starts with that exchange; an empty name leaves tracing
  // off, as in the replay runs.
  if (!trace.empty()) k.SetTraceFile(trace);
  // Takes the call's result as an argument, so the call has finished by the time the weight string
  // and status characters are read here. Each line thus shows the state the call left behind.
  auto note = [&](const std::string& call, bool ok) {
    t.lines.push_back(call + " " + (ok ? "ok" : "failed") + " " + k.WtString() +
                      " " + k.StatusChars());
  };
  auto step = [&](sim::Fault fault, const std::string& call,
                  const std::function<bool()> run) {
    misbehave(fault);
    note(call, run());
  };
  int16_t open = kTrue;
  float w = 0;
  std::string status;
  note("open", k.ScaleOpen(open) == 1);
  step(sim::Fault::kNone, "weigh", [&] { return k.GetStdWt(w); });
  step(sim::Fault::kPieces, "weigh", [&] { return k.GetHiResWt(w); });
  // Three failures in a row close the link.
  step(sim::Fault::kQuestion, "weigh", [&] { return k.GetStdWt(w); });
  step(sim::Fault::kSilent, "status", [&] { return k.GetStatus(status); });
  step(sim::Fault::kGarbage, "zero", [&] { return k.ZeroScale(); });
  // The fault has to go before the second opening, which must succeed. The note on being closed
  // says ok when ConnectStatus is 0, so it confirms that the failures ended the link.
  misbehave(sim::Fault::kNone);
  note("closed", k.ConnectStatus() == 0);
  open = kTrue;
  note("open", k.ScaleOpen(open) == 1);
  step(sim::Fault::kNone, "tare", [&] { return k.TareScale(); });
  step(sim::Fault::kNone, "units", [&] { return k.ChangeUnits(); });
  step(sim::Fault::kNone, "weigh", [&] { return k.GetMetroWt(w); });
  int16_t close = kFalse;
  k.ScaleOpen(close);
  return t;
}

TEST(TraceReplay, ARecordedTraceReplaysIntoTheSameEvents) {
  TempDir dir;
  const std::string trace = dir.File("misbehaving.trace");
  Transcript recorded;
  {
    sim::SimulatedScale scale;
    // With no settling time the reading does not depend on how long the earlier calls took.
    scale.SetSettleTime(sim::Seconds(0));
    scale.PlaceLoad(2.5);
    sim::TcpServer server(scale, 0);
    server.Start();
    recorded = RunScript(server.port(), trace,
                         [&](sim::Fault f) { scale.SetFault(f); });
  }
  // Asserted against a fixed list, since a replay that matches a wrong recording would prove
  // nothing.
  ASSERT_EQ(recorded.events,
            (std::vector<int16_t>{2, 1, 2, 1, 2, 4, 3, 2, 2, 2, 1, 2}))
      << "the recording itself";

  const std::vector<TraceRecord> records = ReadTraceFile(trace);
  std::vector<int16_t> traced_events;
  for (const TraceRecord& r : records) {
    if (r.kind == TraceKind::kEvent) traced_events.push_back(r.event);
  }
  EXPECT_EQ(traced_events, recorded.events) << "the trace holds the events";

  for (const bool recorded_timing : {true, false}) {
    SCOPED_TRACE(recorded_timing ? "in the recorded timing" : "at once");
    sim::ReplayScale replay(WireRecordsOf(records), recorded_timing);
    // Two openings and eight commands, one exchange apiece, make ten. The same count from
    // answered() below shows that none was left over.
    EXPECT_EQ(replay.exchanges(), 10u);
    sim::TcpServer server(replay, 0);
    server.Start();
    const Transcript replayed = RunScript(server.port(), "", [](sim::Fault) {});
    EXPECT_EQ(replayed.lines, recorded.lines);
    EXPECT_EQ(replayed.events, recorded.events);
    EXPECT_EQ(replay.answered(), 10u);
  }
}

// A command the recording no longer holds meets silence, as a scale that
// stopped answering.
TEST(TraceReplay, BeyondTheRecordingTheScaleIsSilent) {
  // The false entries are what the control sent, the true ones what the scale answered. The W goes
  // out at 0.02 s and its pieces come at 0.03 and 0.05 s, and a delay counts from the record
  // before: 10 ms, then 20 ms.
  std::vector<sim::WireRecord> records = {
      {1, sim::Seconds(0), false, "S\r"},
      {1, sim::Seconds(0.01), true, "\nB@@\r\x03"},
      {1, sim::Seconds(0.02), false, "W\r"},
      {1, sim::Seconds(0.03), true, "\n    1.00 lb\r\n"},
      {1, sim::Seconds(0.05), true, "@@@\r\x03"},
  };
  sim::ReplayScale replay(records, true);
  const sim::ReplyPlan w = replay.Respond('W');
  ASSERT_EQ(w.pieces.size(), 2u);
  EXPECT_EQ(w.pieces[0].delay, std::chrono::milliseconds(10));
  EXPECT_EQ(w.pieces[1].delay, std::chrono::milliseconds(20));
  EXPECT_TRUE(replay.Respond('S').pieces.empty()) << "none after the W";
  EXPECT_TRUE(replay.Respond('W').pieces.empty());
  // A new replay is needed, since the one above has moved past its S. Without the recorded timing
  // the 10 ms before this answer becomes 0.
  sim::ReplayScale at_once(records, false);
  EXPECT_EQ(at_once.Respond('S').pieces.at(0).delay,
            std::chrono::nanoseconds(0));
}

// --- The command line ---------------------------------------------------

// kolvar sim in the background, on a port it chose.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args)
      : program_(With(std::move(args)), false) {
    const std::string line = program_.ReadLine();
    const std::string hint = "(connect with --tcp-client ";
    const std::size_t at = line.find(hint);
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) {
      const std::size_t from = at + hint.size();
      address_ = line.substr(from, line.find(')', from) - from);
    }
  }
  ~SimProcess() {
    kill(program_.pid(), SIGINT);
    program_.Finish();
  }
  const std::string& address() const { return address_; }

 private:
  // Static because it runs while program_ is being constructed. The caller's arguments go behind
  // the fixed ones: --load 2.5 becomes sim --tcp-server 0 --load 2.5, where port 0 lets the system
  // choose a free one.
  static std::vector<std::string> With(std::vector<std::string> args) {
    args.insert(args.begin(), {"sim", "--tcp-server", "0"});
    return args;
  }
  ChildProgram program_;
  std::string address_;
};

ProgramRun RunKolvar(std::vector<std::string> args) {
  return ChildProgram(std::move(args), false).Finish();
}

TEST(TraceCommands, WeighStableRecordsATraceThatReplaysToTheSameAnswer) {
  TempDir dir;
  const std::string trace = dir.File("weigh.trace");
  json first;
  {
    SimProcess sim({"--load", "2.5", "--settle", "0.5"});
    const ProgramRun run = RunKolvar({"weigh", "--tcp-client", sim.address(),
                                      "--stable", "--json", "--trace", trace});
    ASSERT_EQ(run.status, 0) << run.err;
    first = json::parse(run.out);
    EXPECT_EQ(first["settled"], true);
    EXPECT_EQ(first["flags"]["in_motion"], false);
    // The load is in kilograms and the answer in pounds: 2.5 x 2.20462 is about 5.5116, given as
    // 5.51.
    EXPECT_EQ(first["weight"], 5.51);
  }
  SimProcess replay({"--replay", trace});
  const ProgramRun again = RunKolvar(
      {"weigh", "--tcp-client", replay.address(), "--stable", "--json"});
  ASSERT_EQ(again.status, 0) << again.err;
  json second = json::parse(again.out);
  // Where and when differ; what the scale answered does not.
  for (const char* key : {"link", "time"}) {
    first.erase(key);
    second.erase(key);
  }
  EXPECT_EQ(second, first);
}

// Settling takes 60 s and the command waits 0.5 s, so it must give up. Status 1 marks a failed
// run, against the 2 of the usage errors below.
TEST(TraceCommands, NoSettledWeightInTimeExitsOneWithTheReason) {
  SimProcess sim({"--load", "2.5", "--settle", "60"});
  const ProgramRun run = RunKolvar(
      {"weigh", "--tcp-client", sim.address(), "--stable", "--timeout", "0.5"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("kolvar weigh: no settled weight within 0.5 s: the "
                         "last reading was \""),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("\" in motion"), std::string::npos) << run.err;
}

TEST(TraceCommands, BadTracesAndTimeoutsAreUsageErrors) {
  TempDir dir;
  const std::string bad = dir.File("bad.trace");
  {
    std::FILE* f = std::fopen(bad.c_str(), "w");
    std::fputs("# kolvar wire trace 1\n0.5 sent \"W\\x0D\"\nsoon sent \"S\"\n",
               f);
    std::fclose(f);
  }
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"sim", "--replay", bad}, "line 3: \"soon\" is no time"},
      {{"sim", "--replay", dir.File("none.trace")}, "cannot open the trace"},
      {{"sim", "--replay", bad, "--fault", "silent"}, "excludes"},
      {{"weigh", "--tcp-client", "127.0.0.1:1", "--trace",
        dir.File("no/such/dir.trace")},
       "--trace: Cannot open the trace file"},
      {{"weigh", "--tcp-client", "127.0.0.1:1", "--stable", "--timeout", "2,5"},
       "kolvar: --timeout: \"2,5\" is no number of seconds"},
      {{"weigh", "--tcp-client", "127.0.0.1:1", "--timeout", "2"},
       "requires --stable"}};
  for (const auto& [args, words] : cases) {
    const ProgramRun run = RunKolvar(args);
    // The weigh rows name a port where no scale is expected, so status 2 rather than 1 shows that
    // the arguments are rejected before a link failure could be reported.
    EXPECT_EQ(run.status, 2) << args.back() << ": " << run.err;
    EXPECT_NE(run.err.find(words), std::string::npos)
        << args.back() << ": " << run.err;
  }
}

}  // namespace
}  // namespace kolvar::app
