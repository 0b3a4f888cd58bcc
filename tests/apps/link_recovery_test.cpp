// A scale pulled and plugged back, as a user meets it: kolvar watch and
// kolvar console against a simulated scale on a pseudo-terminal that keeps
// one link name while it is ended and started again, and a device path
// saved with --store.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_program.h"
#include "sim/pty_port.h"
#include "sim/simulated_scale.h"
#include "test_places.h"

namespace kolvar::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// kolvar sim --pty --link NAME, started and told to end.
class SimProcess {
 public:
  // The first output line is read here, so a test goes on only once the simulator has printed it
  // or the read has given up. That line is kept for the caller to check, as a constructor cannot
  // use ASSERT.
  explicit SimProcess(const fs::path& link)
      : program_({"sim", "--pty", "--link", link.string()}, false) {
    started_ = program_.ReadLine();
  }
  const std::string& started() const { return started_; }
  // SIGINT goes out before Finish, which then hands back the exit status and the output. The
  // destructor sends no signal of its own, so a test calls this once it is done with the
  // simulator.
  ProgramRun End() {
    kill(program_.pid(), SIGINT);
    return program_.Finish();
  }

 private:
  ChildProgram program_;
  std::string started_;
};

// Lines of a program until one holds the text; all of them.
std::string ReadUntil(ChildProgram& program, const std::string& text,
                      double seconds = 15) {
  // Lines read here are consumed: the next call starts after the line that matched. The tests lean
  // on this to prove order, as a text found by a later call was printed later.
  std::string seen;
  for (;;) {
    const std::string line = program.ReadLine(seconds);
    // The marker is added to the result, so the caller's own search for the text fails and its
    // message shows how far the program came. A caller therefore has to search the result again;
    // returning is no proof of a match.
    if (line == "<timeout>" || line == "<end>") return seen + line;
    seen += line + "\n";
    if (line.find(text) != std::string::npos) return seen;
  }
}

TEST(WatchRecovers, TheSimulatorEndedAndStartedAgain) {
  TempDir dir;
  const fs::path link = dir.path / "scale";
  auto sim = std::make_unique<SimProcess>(link);
  ASSERT_NE(sim->started().find("linked as " + link.string()),
            std::string::npos)
      << sim->started();
  ChildProgram watch({"watch", "--serial", link.string(), "--rate", "10"},
                     false);
  ASSERT_NE(ReadUntil(watch, " lb  ").find(" lb  "), std::string::npos);

  const ProgramRun ended = sim->End();
  EXPECT_EQ(ended.status, 130) << ended.err;
  EXPECT_FALSE(fs::is_symlink(link));
  const std::string lost = ReadUntil(watch, "opening the link again");
  EXPECT_NE(lost.find("removed or hung up"), std::string::npos) << lost;
  EXPECT_NE(lost.find("the link was closed"), std::string::npos) << lost;
  const std::string down = ReadUntil(watch, "still down");
  // The device by the path the user gave, not by a port number.
  EXPECT_NE(down.find("cannot open " + link.string() +
                      ": No such file or directory; kolvar ports lists"),
            std::string::npos)
      << down;
  EXPECT_EQ(down.find("serial port 1"), std::string::npos) << down;

  sim = std::make_unique<SimProcess>(link);
  const std::string back = ReadUntil(watch, "the link is open again");
  EXPECT_NE(back.find("the link is open again"), std::string::npos) << back;
  const std::string reading = ReadUntil(watch, " lb  ");
  EXPECT_NE(reading.find(" lb  "), std::string::npos)
      << "weights again, without a restart: " << reading;

  kill(watch.pid(), SIGINT);
  const ProgramRun run = watch.Finish();
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("a lost link is opened again"), std::string::npos)
      << run.err;
  sim->End();
}

// After the link is open again, the next reading is a weight decoded after
// it, numbered on from the last one before; the status probe of the
// opening shows none.
TEST(WatchRecovers, NoOldReadingAsNew) {
  TempDir dir;
  const fs::path link = dir.path / "scale";
  auto sim = std::make_unique<SimProcess>(link);
  ChildProgram watch(
      {"watch", "--serial", link.string(), "--rate", "10", "--json"}, false);
  std::string before = ReadUntil(watch, "\"reading\"");
  ASSERT_NE(before.find("\"reading\""), std::string::npos) << before;
  sim->End();
  before += ReadUntil(watch, "\"reconnecting\"");
  ASSERT_NE(before.find("\"reconnecting\""), std::string::npos) << before;
  sim = std::make_unique<SimProcess>(link);
  before += ReadUntil(watch, "\"reconnected\"");
  const std::string after = ReadUntil(watch, "\"reading\"");
  kill(watch.pid(), SIGINT);
  EXPECT_EQ(watch.Finish().status, 130);
  sim->End();

  std::uint64_t last_sequence = 0;
  std::string reconnected_at;
  std::size_t start = 0;
  for (std::size_t end; (end = before.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const json line = json::parse(before.substr(start, end - start));
    if (line["event"] == "reading") last_sequence = line["sequence"];
    if (line["event"] == "reconnected") reconnected_at = line["time"];
  }
  ASSERT_FALSE(reconnected_at.empty()) << before;
  const std::size_t at = after.rfind("{\"event\":\"reading\"");
  ASSERT_NE(at, std::string::npos) << after;
  const json reading = json::parse(after.substr(at, after.find('\n', at) - at));
  EXPECT_EQ(reading["sequence"], last_sequence + 1) << before << after;
  // One zone, one width: the text orders as the times do.
  EXPECT_GE(reading["time"].get<std::string>(), reconnected_at)
      << before << after;
}

TEST(WatchRecovers, NotWithNoReconnect) {
  TempDir dir;
  const fs::path link = dir.path / "scale";
  SimProcess sim(link);
  ChildProgram watch({"watch", "--serial", link.string(), "--rate", "10",
                      "--no-reconnect", "--json"},
                     false);
  ASSERT_NE(ReadUntil(watch, "\"reading\"").find("\"reading\""),
            std::string::npos);
  sim.End();
  // No signal is sent here: the watch has to end by itself when the link goes, with status 1
  // instead of the 0 it gives after SIGINT.
  const ProgramRun run = watch.Finish();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("\"event\":\"closed\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"error\":\"The serial port"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("\"reconnecting\""), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("--no-reconnect"), std::string::npos) << run.err;
}

// A script on the console sees the loss and the recovery through events
// and reads why from the error properties.
class Console : public ChildProgram {
 public:
  Console() : ChildProgram({"console"}, true) {}
  // The reply to a command; the events before it are kept.
  json Ask(const std::string& line) {
    Send(line);
    return NextReply();
  }
  // Events and replies share one output stream. An object with an "event" key is an event, whose
  // code is stored; the first object without that key is taken as the reply.
  json NextReply() {
    for (;;) {
      const std::string text = ReadLine(15);
      // A timeout or the end of the program becomes an object without the usual keys, so a test
      // comparing "ok" or "value" fails instead of waiting on.
      if (text == "<timeout>" || text == "<end>") return json{{"end", text}};
      json reply = json::parse(text);
      if (!reply.contains("event")) return reply;
      events.push_back(reply["ScaleCommEvent"].get<int>());
    }
  }
  // Pumps until that event has come.
  bool AwaitEvent(int code) {
    // The kept events are searched before pumping, so one that arrived along with an earlier reply
    // counts at once. As the list is not cleared, a code seen before also matches. The 60 pumps of
    // 0.25 add up to 15.
    for (int i = 0; i < 60; ++i) {
      if (std::find(events.begin(), events.end(), code) != events.end()) {
        return true;
      }
      Ask("pump 0.25");
    }
    return false;
  }
  std::vector<int> events;
};

TEST(ConsoleRecovers, EventsAndErrorPropertiesTellTheStory) {
  TempDir dir;
  const fs::path link = dir.path / "scale";
  // One simulated scale serves both terminals in turn. It is declared before pty so that it
  // outlives whichever port is using it.
  sim::SimulatedScale scale;
  auto pty =
      std::make_unique<sim::PtyPort>(scale, sim::EventLog{}, link.string());
  pty->Start();
  Console console;
  EXPECT_EQ(
      console.Ask("set DevicePath " + SerialDeviceName(link.string()))["ok"],
      true);
  EXPECT_EQ(console.Ask("set AutoReconnect true")["ok"], true);
  EXPECT_EQ(console.Ask("get AutoReconnect")["value"], true);
  EXPECT_EQ(console.Ask("set OpMode 1")["ok"], true);
  EXPECT_EQ(console.Ask("call ScaleOpen -1")["result"], 1);
  EXPECT_EQ(console.Ask("get LinkErrorText")["value"], "");

  pty.reset();  // the scale goes, and its name with it
  ASSERT_TRUE(console.AwaitEvent(6));
  // The list holds every event since the console started, so this also shows that opening the link
  // raised none, and that 5 and 3 came before 6 in that order.
  EXPECT_EQ(console.events, (std::vector<int>{5, 3, 6}));
  EXPECT_EQ(console.Ask("get ConnectStatus")["value"], 0);
  EXPECT_EQ(console.Ask("get LinkErrorNumber")["value"], 8010);
  const std::string why = console.Ask("get LinkErrorText")["value"];
  EXPECT_NE(why.find("removed or hung up"), std::string::npos) << why;
  EXPECT_EQ(console.Ask("call GetStdWt")["result"], false)
      << "at once, while the link is down";

  pty = std::make_unique<sim::PtyPort>(scale, sim::EventLog{}, link.string());
  pty->Start();
  ASSERT_TRUE(console.AwaitEvent(7));
  // The status is back at 1 and the error text empty again without a second ScaleOpen; only the
  // pumping in AwaitEvent ran in between.
  EXPECT_EQ(console.Ask("get ConnectStatus")["value"], 1);
  EXPECT_EQ(console.Ask("get LinkErrorText")["value"], "");
  const json weighed = console.Ask("call GetStdWt");
  EXPECT_EQ(weighed["result"], true) << weighed;
  console.Send("quit");
  EXPECT_EQ(console.Finish().status, 0);
}

// --serial PATH with --store FILE --save puts the path into the saved
// control; the file alone then names the device.
TEST(SavedDevicePath, SerialWithStoreSavesThePath) {
  TempDir dir;
  const fs::path link = dir.path / "scale";
  const fs::path store = dir.path / "scale.kvp";
  SimProcess sim(link);
  {
    ChildProgram console({"console"}, true);
    console.Send("set Settings \"19200,N,8,1\"");
    console.Send("save " + store.string());
    console.Send("quit");
    const ProgramRun saved = console.Finish();
    ASSERT_EQ(saved.status, 0) << saved.err;
  }
  const ProgramRun first = ChildProgram({"status", "--serial", link.string(),
                                         "--store", store.string(), "--save"},
                                        false)
                               .Finish();
  EXPECT_EQ(first.status, 0) << first.err;
  const ProgramRun alone =
      ChildProgram({"status", "--store", store.string()}, false).Finish();
  EXPECT_EQ(alone.status, 0) << alone.err;
  ChildProgram console({"console", "--store", store.string()}, true);
  console.Send("get DevicePath");
  EXPECT_EQ(json::parse(console.ReadLine())["value"], link.string());
  console.Send("get Settings");
  EXPECT_EQ(json::parse(console.ReadLine())["value"], "19200,N,8,1")
      << "the rest of the saved control stays";
  console.Send("quit");
  console.Finish();
  sim.End();
}

}  // namespace
}  // namespace kolvar::app
