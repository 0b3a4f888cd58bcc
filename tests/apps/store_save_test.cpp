// A command that only talks to the scale never changes a saved control:
// --store FILE is read, and written only with --save, which saves every
// kind of link alike.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "child_program.h"
#include "scripted_scale.h"
#include "test_places.h"

namespace kolvar::app {
namespace {

namespace fs = std::filesystem;

// Runs kolvar as a child process on a saved control file and checks what the run left in it.
// SavedControl writes the file through the console, a test then runs a command with --store on it,
// and the outcome is read back as raw bytes with Contents or member by member with LinkOf. The
// first test expects identical bytes after commands without --save, the second expects --save to
// store the link given on the command line. The exit status of the commands under test is not
// checked: several links lead nowhere, and the file must come out right all the same.
std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A saved control with a TCP client link and settings of its own.
fs::path SavedControl(const fs::path& folder, const std::string& name,
                      int port) {
  const fs::path store = folder / ("kolvar-save-" + name + ".kvp");
  ChildProgram console({"console"}, true);
  // The order matters: save writes what the set lines before it established, and quit ends the
  // console so that Finish can return. The settings differ from the 9600,E,7,1 used by the tests,
  // which lets a replaced value be told from a kept one.
  for (const std::string& line :
       {std::string("set CommType 1"), std::string("set RemoteHost 127.0.0.1"),
        "set RemotePort " + std::to_string(port),
        std::string("set Settings \"19200,N,8,1\""), "save " + store.string(),
        std::string("quit")}) {
    console.Send(line);
  }
  EXPECT_EQ(console.Finish().status, 0);
  return store;
}

// The members that say which link a saved control opens.
std::map<std::string, nlohmann::json> LinkOf(const fs::path& store) {
  ChildProgram console({"console", "--store", store.string()}, true);
  std::map<std::string, nlohmann::json> link;
  for (const char* name : {"CommType", "DevicePath", "Settings", "RemoteHost",
                           "RemotePort", "LocalPort"}) {
    console.Send(std::string("get ") + name);
    // Send and ReadLine go in step, one answer line for each get, so a name is paired with its own
    // value.
    link[name] = nlohmann::json::parse(console.ReadLine())["value"];
  }
  console.Send("quit");
  console.Finish();
  return link;
}

TEST(StoreIsOnlyRead, NoCommandWritesItUnasked) {
  ScriptedScale scale(true);
  const std::string address = "127.0.0.1:" + std::to_string(scale.port());
  const std::vector<std::vector<std::string>> links = {
      {"--serial", "/dev/kolvar-no-such-device"},
      {"--serial", "/dev/kolvar-no-such-device", "--settings", "9600,E,7,1"},
      {"--tcp-client", address},
      {}};  // the saved link itself
  const std::vector<std::vector<std::string>> commands = {
      {"weigh"}, {"zero"},   {"tare"},
      {"units"}, {"status"}, {"watch", "--count", "1", "--no-reconnect"}};
  const TempDir folder;
  const fs::path store = SavedControl(folder.path, "unasked", scale.port());
  const std::string before = Contents(store);
  // Six commands by four links make 24 runs on one file, compared with the bytes read before the
  // first, so a change made by one run also shows in the rows after it.
  for (const auto& command : commands) {
    for (const auto& link : links) {
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--store", store.string()});
      args.insert(args.end(), link.begin(), link.end());
      ChildProgram(args, false).Finish();
      EXPECT_EQ(Contents(store), before)
          << command[0] << " " << (link.empty() ? "" : link[0]);
    }
  }
  fs::remove(store);
}

TEST(StoreIsOnlyRead, SaveSavesEveryLinkAlike) {
  ScriptedScale scale(true);
  const TakenPort taken;
  const TempDir folder;
  struct Case {
    const char* name;
    std::vector<std::string> link;
    std::map<std::string, nlohmann::json> saved;
  };
  const Case cases[] = {
      {"serial",
       {"--serial", "/dev/kolvar-no-such-device", "--settings", "9600,E,7,1"},
       {{"CommType", 0},
        {"DevicePath", "/dev/kolvar-no-such-device"},
        {"Settings", "9600,E,7,1"}}},
      {"tcp client",
       {"--tcp-client", "192.0.2.7:10001"},
       {{"CommType", 1}, {"RemoteHost", "192.0.2.7"}, {"RemotePort", 10001}}},
      {"tcp server",
       {"--tcp-server", std::to_string(taken.port())},
       {{"CommType", 2}, {"LocalPort", taken.port()}}},
  };
  for (const Case& c : cases) {
    // A fresh file for each row: it starts as CommType 1 with settings 19200,N,8,1, so the serial
    // row must turn that into 0 and 9600,E,7,1, and a row cannot pass on what the one before it
    // saved.
    const fs::path store = SavedControl(folder.path, "save", scale.port());
    std::vector<std::string> args = {"status", "--save", "--store",
                                     store.string()};
    args.insert(args.end(), c.link.begin(), c.link.end());
    ChildProgram(args, false).Finish();
    const auto link = LinkOf(store);
    for (const auto& [name, value] : c.saved) {
      EXPECT_EQ(link.at(name), value) << c.name << ": " << name;
    }
    if (c.link[0] != "--serial") {
      EXPECT_EQ(link.at("Settings"), "19200,N,8,1")
          << c.name << ": the rest of the saved control stays";
    }
    fs::remove(store);
  }
  // A file that is not there yet is made.
  const fs::path made = folder.path / "kolvar-save-made.kvp";
  fs::remove(made);
  ChildProgram({"status", "--save", "--store", made.string(), "--tcp-client",
                "192.0.2.7:10001"},
               false)
      .Finish();
  // Asserted, because LinkOf below starts a console on this file.
  ASSERT_TRUE(fs::exists(made));
  EXPECT_EQ(LinkOf(made).at("RemoteHost"), "192.0.2.7");
  fs::remove(made);
}

}  // namespace
}  // namespace kolvar::app
