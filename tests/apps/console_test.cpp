// kolvar console end to end: the program on a pipe, a simulated scale on
// loopback TCP and on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "child_program.h"
#include "sim/pty_port.h"
#include "sim/tcp_server.h"

namespace kolvar::app {
namespace {

using nlohmann::json;

// The console with its standard input and output on pipes.
class ConsoleProcess : public ChildProgram {
 public:
  // The base puts the program's name before these, so {"--store", path} runs as: program, console,
  // --store, path.
  explicit ConsoleProcess(std::vector<std::string> args = {})
      : ChildProgram(Console(std::move(args)), true) {}
  // Sends a command and returns the next line, skipping none.
  std::string Ask(const std::string& line) {
    Send(line);
    // When the command raises an event first, this is the event, and the reply waits for a further
    // ReadLine.
    return ReadLine();
  }
  // Drains the rest of the output and drops it, so a console with unread lines can still end.
  int Wait() { return Finish().status; }

 private:
  // Static, because it runs before the base class is constructed.
  static std::vector<std::string> Console(std::vector<std::string> args) {
    args.insert(args.begin(), "console");
    return args;
  }
};

// Replies are compared as text, spaces included, so these must match the console's output byte for
// byte. Tests that look at one field parse the JSON instead.
const std::string kEvent2 = R"({"event": "OnScaleComm", "ScaleCommEvent": 2})";
const std::string kOk = R"({"ok": true})";

// Each test gets a fresh scale, server and console. The members are destroyed from the last to the
// first: the console is ended before its server, and the server before the scale it was given.
class ConsoleOnTcp : public ::testing::Test {
 protected:
  ConsoleOnTcp() : server(scale, 0) { server.Start(); }
  // Each setting is answered before the next is sent, and ScaleOpen comes last because it uses
  // them all. Its -1 asks for opening; result 1 reports the link open, and the in-value comes back
  // unchanged.
  void OpenTcp() {
    ASSERT_EQ(console.Ask("set CommType 1"), kOk);
    ASSERT_EQ(console.Ask("set RemoteHost 127.0.0.1"), kOk);
    ASSERT_EQ(console.Ask("set RemotePort " + std::to_string(server.port())),
              kOk);
    ASSERT_EQ(console.Ask("call ScaleOpen -1"),
              R"({"result": 1, "connectassert": -1})");
  }
  sim::SimulatedScale scale;
  sim::TcpServer server;
  ConsoleProcess console;
};

TEST_F(ConsoleOnTcp, EventsComeBeforeTheReplyOfTheirCommand) {
  OpenTcp();
  // With no settling time the load is at rest at once, which the InMotion check below relies on.
  scale.SetSettleTime(sim::Seconds(0));
  scale.PlaceLoad(2.5);
  // Only status events are asked for, so event 2 must be the first line the weighing writes.
  ASSERT_EQ(console.Ask("set StatusNotification 1"), kOk);
  EXPECT_EQ(console.Ask("call GetStdWt"), kEvent2);
  const json reply = json::parse(console.ReadLine());
  EXPECT_EQ(reply["result"], true);
  const json wt = json::parse(console.Ask("get Wt"));
  // The property and the value handed back by the method must show the same weighing.
  EXPECT_EQ(wt["value"], reply["pUserStdWt"]);
  // 2.5 kg is about 5.51 lb; the margin of 0.01 leaves room for the rounding of the displayed
  // weight.
  EXPECT_NEAR(wt["value"].get<double>(), 2.5 * 2.20462, 0.01);
  EXPECT_EQ(console.Ask("get WtUnits"), R"({"value": 2})");
  EXPECT_EQ(console.Ask("get InMotion"), R"({"value": 0})");
  // The text must end in the "b" of "lb", so no line end or padding is left after the units.
  EXPECT_EQ(json::parse(console.Ask("get WtString"))["value"]
                .get<std::string>()
                .back(),
            'b');
}

// Polling is switched on first, and its events are then counted up to the reply that ends the
// pump. Both loops stop at the first line that is not a weight event, so a "<timeout>" or "<end>"
// ends them too and then fails the comparison with kOk.
TEST_F(ConsoleOnTcp, TheLoopRunsDuringPumpAndEventsArriveAsTheyHappen) {
  OpenTcp();
  ASSERT_EQ(console.Ask("set WtNotification 1"), kOk);
  ASSERT_EQ(console.Ask("set OpMode 1"), kOk);
  console.Send("pump 0.6");
  int events = 0;
  std::string line;
  while ((line = console.ReadLine()) ==
         R"({"event": "OnScaleComm", "ScaleCommEvent": 1})") {
    ++events;
  }
  EXPECT_EQ(line, kOk);
  // Three events in 0.6 s means one about every 200 ms at the slowest.
  EXPECT_GE(events, 3) << "polls at the fastest rate";
  // The loop runs between command lines too: a poll may end before the
  // next line is read.
  console.Send("set OpMode 0");
  while ((line = console.ReadLine()) ==
         R"({"event": "OnScaleComm", "ScaleCommEvent": 1})") {
  }
  EXPECT_EQ(line, kOk);
}

TEST_F(ConsoleOnTcp, ATimeOutIsReportedAndTheCommandFails) {
  OpenTcp();
  // The scale falls silent only after the link is open, so the failure belongs to the command
  // alone.
  scale.SetFault(sim::Fault::kSilent);
  // The command must give up within the ten seconds that ReadLine waits by default, or this sees
  // "<timeout>" instead of event 4.
  EXPECT_EQ(console.Ask("call ZeroScale"),
            R"({"event": "OnScaleComm", "ScaleCommEvent": 4})");
  EXPECT_EQ(console.ReadLine(), R"({"result": false})");
}

// One console takes all the bad lines in turn, so each answer also shows that the line before it
// did no lasting harm.
TEST(Console, ABadLineIsAnErrorAndNeverEndsTheConsole) {
  ConsoleProcess console;
  struct Bad {
    const char* line;
    int number;  // 0: no number
  };
  // A name that is unknown, or known but of the wrong kind for the command, gives 438, and "wt"
  // shows that case counts. Writing a read-only property gives 383. Text where a number belongs
  // gives 13, even the quoted "3", while 99999 is a number out of range and gives 6. A file that
  // cannot be read gives 75. Lines wrong in their form, such as an open quote or an unknown
  // command, carry no number.
  for (const Bad& bad :
       {Bad{"get wt", 438}, Bad{"get ZeroScale", 438}, Bad{"call Wt", 438},
        Bad{"set Wt 1", 383}, Bad{"set CommPort abc", 13},
        Bad{"set CommPort \"3\"", 13}, Bad{"set CommPort 99999", 6},
        Bad{"set CommType 1.5", 13}, Bad{"call ZeroScale 1", 0},
        Bad{"frobnicate", 0}, Bad{"get \"open", 0}, Bad{"get", 0},
        Bad{"pump soon", 0}, Bad{"mode sideways", 0},
        Bad{"load /nonexistent/file", 75}, Bad{"load /proc/self/mem", 75},
        Bad{"call AboutBox", 445}, Bad{"call ScaleOpen", 449}}) {
    const json reply = json::parse(console.Ask(bad.line));
    // Must stop the test here: on a const json, operator[] with a missing key is undefined
    // behaviour.
    ASSERT_TRUE(reply.contains("error")) << bad.line << " -> " << reply;
    EXPECT_FALSE(reply["error"].get<std::string>().empty());
    if (bad.number != 0) {
      EXPECT_EQ(reply["number"], bad.number) << bad.line;
    } else {
      EXPECT_FALSE(reply.contains("number")) << bad.line;
    }
  }
  // Three of the lines above tried to set CommPort; it still has its first value.
  EXPECT_EQ(console.Ask("get CommPort"), R"({"value": 1})");
  console.Send("quit");
  EXPECT_EQ(console.Wait(), 0);
}

TEST(Console, TextsKeepEveryByte) {
  ConsoleProcess console;
  EXPECT_EQ(console.Ask(R"(set RemoteHost "a b\u0001\u00e9")"), kOk);
  EXPECT_EQ(console.Ask("get RemoteHost"), R"({"value": "a b\u0001\u00e9"})");
  EXPECT_EQ(console.Ask(R"(set RemoteHost "")"), kOk);
  EXPECT_EQ(console.Ask("get RemoteHost"), R"({"value": ""})");
  // A name with a NUL in it is named whole in the error.
  const json reply = json::parse(console.Ask(R"(get "Wt\u0000x")"));
  // The NUL must appear as the four characters \x00, with the "x" after it kept. Text cut at the
  // NUL would name only "Wt".
  EXPECT_NE(reply["error"].get<std::string>().find("Wt\\x00x"),
            std::string::npos)
      << reply;
  EXPECT_EQ(json::parse(console.Ask("set CommPort 0x10"))["number"], 13)
      << "decimal numbers only";
  console.CloseInput();
  EXPECT_EQ(console.ReadLine(), "<end>");
  EXPECT_EQ(console.Wait(), 0) << "end of input ends it";
}

// A line is held to 1 MiB: longer is an error that names the bound but not
// the line, and the console goes on.
TEST(Console, ALineOverTheBoundIsAnErrorWithoutAnEcho) {
  // 1 << 20 is 1048576 bytes, counted without the newline that Send adds.
  constexpr std::size_t kBound = 1 << 20;
  ConsoleProcess console;
  const std::string command = "get CommPort";
  // Padded in front with 1048564 spaces to the 12 characters of the command, so the line has
  // exactly the greatest length allowed and still works.
  const std::string at_bound =
      std::string(kBound - command.size(), ' ') + command;
  EXPECT_EQ(console.Ask(at_bound), R"({"value": 1})");
  // One byte more than the bound.
  const std::string reply = console.Ask("x" + at_bound);
  EXPECT_LT(reply.size(), 200u) << "echoes the line";
  EXPECT_NE(json::parse(reply)["error"].get<std::string>().find("1 MiB"),
            std::string::npos)
      << reply;
  EXPECT_EQ(console.Ask(command), R"({"value": 1})");
  // Many times the bound, with the next command in the same write.
  console.Send(std::string(3 * kBound, 'y') + "\nget CommPort");
  // The 3 MiB line must give a single error. What lies beyond the bound is dropped up to the
  // newline, not taken as further lines, so the next answer is that of the following command.
  EXPECT_TRUE(json::parse(console.ReadLine()).contains("error"));
  EXPECT_EQ(console.ReadLine(), R"({"value": 1})");
  console.CloseInput();
  EXPECT_EQ(console.ReadLine(), "<end>");
  EXPECT_EQ(console.Wait(), 0);
}

// ScaleOpen's in-value says open or close: a call that leaves it out is an
// error and never closes the link. The weight methods only write theirs.
TEST_F(ConsoleOnTcp, AMissingInValueIsAnErrorAndTheLinkStaysOpen) {
  OpenTcp();
  const json reply = json::parse(console.Ask("call ScaleOpen"));
  EXPECT_EQ(reply["number"], 449) << reply;
  EXPECT_NE(reply["error"].get<std::string>().find("connectassert"),
            std::string::npos)
      << reply;
  // The status alone could be stale, so a weighing over the same link follows. It also shows that
  // GetStdWt may be called without its value.
  EXPECT_EQ(console.Ask("get ConnectStatus"), R"({"value": 1})");
  EXPECT_EQ(json::parse(console.Ask("call GetStdWt"))["result"], true);
}

// A weighing in design mode still reaches the scale and succeeds, but SetReadOnly stores nothing,
// so the properties keep their starting values.
TEST_F(ConsoleOnTcp, InDesignModeTheReadOnlyStateHolds) {
  OpenTcp();
  scale.SetSettleTime(sim::Seconds(0));
  scale.PlaceLoad(2.5);
  ASSERT_EQ(console.Ask("mode design"), kOk);
  EXPECT_EQ(json::parse(console.Ask("call GetStdWt"))["result"], true);
  EXPECT_EQ(console.Ask("get Wt"), R"({"value": 0})");
  EXPECT_EQ(console.Ask("get WtString"), R"({"value": ""})");
  ASSERT_EQ(console.Ask("mode run"), kOk);
  EXPECT_EQ(json::parse(console.Ask("call GetStdWt"))["result"], true);
  // The same load read again in run mode is stored, so the zero above came from the mode and not
  // from the scale.
  EXPECT_NE(console.Ask("get Wt"), R"({"value": 0})");
}

// Settings go through a file twice: back into the console that saved them, after new has cleared
// them, and into a second console started with --store. The process id in the file's name keeps
// test programs running at the same time apart.
TEST(Console, SaveLoadNewAndStore) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("kolvar-console-" + std::to_string(getpid()) + ".kvp"))
          .string();
  {
    ConsoleProcess console;
    ASSERT_EQ(console.Ask("set CommType 2"), kOk);
    ASSERT_EQ(console.Ask("set LocalPort 10001"), kOk);
    ASSERT_EQ(console.Ask("save " + path), kOk);
    ASSERT_EQ(console.Ask("new"), kOk);
    // Proves that new took effect; otherwise the load below could pass without restoring anything.
    EXPECT_EQ(console.Ask("get CommType"), R"({"value": 0})");
    ASSERT_EQ(console.Ask("load " + path), kOk);
    EXPECT_EQ(console.Ask("get LocalPort"), R"({"value": 10001})");
    // A file that opens but whose read fails (EIO) leaves the control as
    // it was.
    EXPECT_EQ(json::parse(console.Ask("load /proc/self/mem"))["number"], 75);
    EXPECT_EQ(console.Ask("get LocalPort"), R"({"value": 10001})");
  }
  {
    ConsoleProcess console({"--store", path});
    EXPECT_EQ(console.Ask("get CommType"), R"({"value": 2})");
  }
  // Removed before the loop, where the same path serves as the missing file.
  std::filesystem::remove(path);
  // Files that cannot be loaded: missing, a directory, no name at all, one
  // whose read fails.
  for (const std::string& bad :
       {path, std::filesystem::temp_directory_path().string(), std::string(),
        std::string("/proc/self/mem")}) {
    ConsoleProcess missing({"--store", bad});
    // With its input closed, a console that started in spite of the bad file would end by itself,
    // and the wrong status would show at once instead of at the deadline.
    missing.CloseInput();
    const ProgramRun run = missing.Finish();
    // A store that cannot be loaded ends the program with status 2 before any command, unlike the
    // load command, which answers with an error and goes on.
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find("cannot load \"" + bad + "\""), std::string::npos)
        << run.err;
  }
}

TEST(ConsoleOnPty, OpensAScaleBehindAPseudoTerminal) {
  sim::SimulatedScale scale;
  sim::PtyPort pty(scale);
  pty.Start();
  ConsoleProcess console;
  // The port command ties number 3 to the device, and CommPort then selects that number. The name
  // goes through SerialDeviceName because under Wine the program opens a COM port, not the path.
  ASSERT_EQ(console.Ask("port 3 " + SerialDeviceName(pty.slave_path())), kOk);
  ASSERT_EQ(console.Ask("set CommPort 3"), kOk);
  ASSERT_EQ(console.Ask("call ScaleOpen -1"),
            R"({"result": 1, "connectassert": -1})");
  const json status = json::parse(console.Ask("call GetStatus"));
  EXPECT_EQ(status["result"], true);
  // The status must come through the terminal unaltered, so it is compared with the bytes the
  // scale itself holds.
  EXPECT_EQ(status["pUserStatStr"], scale.Snapshot().status_bytes);
  // An in-value of 0 closes the link, and result 0 reports it closed.
  EXPECT_EQ(console.Ask("call ScaleOpen 0"),
            R"({"result": 0, "connectassert": 0})");
}

// A truth value is true or false, bare or quoted, or a number; anything
// else is a type mismatch.
TEST(Console, TruthValuesTakeTrueAndFalseBareOrQuoted) {
  ConsoleProcess console;
  for (const char* name :
       {"AutoReconnect", "SettleInUnits", "SettleZeroReturn"}) {
    SCOPED_TRACE(name);
    const std::string set = std::string("set ") + name + " ";
    const std::string get = std::string("get ") + name;
    // "False" shows that case does not matter here, and -1 that a number other than 1 can mean
    // true. The values alternate, so each set must really change the property for its get to pass.
    for (const auto& [word, value] :
         std::vector<std::pair<std::string, bool>>{{"true", true},
                                                   {"False", false},
                                                   {R"("true")", true},
                                                   {R"("false")", false},
                                                   {"-1", true},
                                                   {"0", false}}) {
      EXPECT_EQ(console.Ask(set + word), kOk) << word;
      EXPECT_EQ(json::parse(console.Ask(get))["value"], value) << word;
    }
    // Being quoted is not enough: the text must still be one of the two words.
    const json refused = json::parse(console.Ask(set + R"("yes")"));
    EXPECT_EQ(refused["number"], 13);
    EXPECT_NE(refused["error"].get<std::string>().find("takes true or false"),
              std::string::npos)
        << refused;
  }
  // Nothing has been weighed, and setting the settling properties must not make a weight count as
  // settled.
  EXPECT_EQ(json::parse(console.Ask("get Settled"))["value"], false);
}

// names lists what get, set and call reach, in the interface's order, with
// the kinds and types a script needs; help lists the commands.
TEST(Console, HelpAndNamesDescribeWhatCanBeSaid) {
  ConsoleProcess console;
  const json names = json::parse(console.Ask("names"));
  ASSERT_TRUE(names["names"].is_array()) << names;
  std::map<std::string, json> by_name;
  for (const json& member : names["names"]) {
    // Only Wt says more: property browsers do not list it.
    if (member["name"] == "Wt") {
      // Each entry has name, kind and type; for Wt, browsable is the fourth.
      ASSERT_EQ(member.size(), 4u) << member;
      EXPECT_EQ(member["browsable"], false);
    } else {
      ASSERT_EQ(member.size(), 3u) << member;
    }
    by_name[member["name"]] = member;
  }
  // The map keeps one entry for a name, so a name listed twice would make it smaller than the
  // list.
  EXPECT_EQ(names["names"].size(), by_name.size()) << "each name once";
  EXPECT_EQ(names["names"].front()["name"], "AboutBox");
  // An empty type marks a method without a result.
  const std::vector<std::tuple<std::string, std::string, std::string>> some = {
      {"ScaleOpen", "method", "Integer"},
      {"GetStdWt", "method", "Boolean"},
      {"AbortListen", "method", ""},
      {"Wt", "property", "Variant"},
      {"CommType", "property", "KV_COMMTYPE_ENUM"},
      {"RequestCount", "property", "Long"},
      {"SettleTolerance", "property", "Single"},
      {"ResetCounters", "method", ""}};
  for (const auto& [name, kind, type] : some) {
    ASSERT_TRUE(by_name.contains(name)) << name;
    EXPECT_EQ(by_name[name]["kind"], kind) << name;
    EXPECT_EQ(by_name[name]["type"], type) << name;
  }
  // Every property named reads by its name.
  for (const auto& [name, member] : by_name) {
    if (member["kind"] != "property") continue;
    const json value = json::parse(console.Ask("get " + name));
    EXPECT_TRUE(value.contains("value")) << name << ": " << value;
  }

  const json help = json::parse(console.Ask("help"));
  ASSERT_TRUE(help["help"].is_array()) << help;
  // The newline in front lets the first help line be found by the same search as the others. The
  // search runs from a line's start to the colon, so "new" cannot match inside another command's
  // text.
  std::string all = "\n";
  for (const json& line : help["help"]) all += line.get<std::string>() + "\n";
  for (const char* command :
       {"get NAME", "set NAME VALUE", "call NAME [ARG]", "pump SECONDS",
        "port N PATH", "save FILE", "load FILE", "new", "mode run|design",
        "quit", "help", "names"}) {
    EXPECT_NE(all.find(std::string("\n") + command + ":"), std::string::npos)
        << command << " in\n"
        << all;
  }
  // names takes no argument, and one given is refused, not ignored.
  EXPECT_TRUE(json::parse(console.Ask("names more")).contains("error"));
  const json unknown = json::parse(console.Ask("frobnicate"));
  // The error for an unknown command lists the commands there are, ending a script writer's search
  // in one step.
  EXPECT_NE(unknown["error"].get<std::string>().find("help, names"),
            std::string::npos)
      << unknown;
}

// The counters of a running console, read and reset by name.
TEST_F(ConsoleOnTcp, CountersReadByName) {
  OpenTcp();
  EXPECT_EQ(json::parse(console.Ask("call GetStdWt"))["result"], true);
  // Opening and one weighing together make two requests, and as the scale answers both, the good
  // replies must be equal in number.
  EXPECT_EQ(console.Ask("get RequestCount"), R"({"value": 2})");
  EXPECT_EQ(console.Ask("get GoodReplyCount"), R"({"value": 2})");
  EXPECT_GT(json::parse(console.Ask("get LastRoundTrip"))["value"], 0.0);
  // A method without a result answers with null, not with kOk.
  EXPECT_EQ(console.Ask("call ResetCounters"), R"({"result": null})");
  EXPECT_EQ(console.Ask("get RequestCount"), R"({"value": 0})");
  // The counters are read-only: ResetCounters clears them, while set is refused with 383.
  EXPECT_EQ(json::parse(console.Ask("set RequestCount 5"))["number"], 383);
}

}  // namespace
}  // namespace kolvar::app
