// Each transport carries real bytes: loopback TCP both ways and a
// pseudo-terminal; each fault shows on the wire.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "decode.h"
#include "sim/pty_port.h"
#include "sim/serial_line.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_client.h"
#include "sim/tcp_server.h"
#include "wire_client.h"

namespace kolvar::sim {
namespace {

using namespace std::chrono_literals;
using testing::ConnectTo;
using testing::Exchange;
using testing::ExpectStatusMatches;
using testing::ExpectWeightMatches;
using testing::ReadReply;
using testing::Received;
using testing::Send;

// Puts a SimulatedScale behind each transport and talks to it from the far end of the line: a TCP
// socket in either direction, a pseudo-terminal or an existing terminal device. Commands are
// letters ended by CR, and most replies are compared with what the scale's own snapshot predicts.
// Test and transport share the scale, so a load or fault set on it shows in later exchanges.
// Because the transport works alongside the test, the tests wait for a log line, a heard command
// or a reply instead of sleeping. The configuration here has no settle time, so a placed load is
// stable at once.
ScaleConfig Settled() {
  return ScaleConfig{.settle_time = 0s, .units = Units::kKilograms};
}

// Gathers a transport's log so a test can wait for what it said.
class LogRecorder {
 public:
  // The returned function keeps a pointer to this recorder, so the recorder must outlive the
  // transport that logs to it. The tests ensure this by declaring the log first.
  EventLog Sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
    };
  }
  // The first line holding the text, waiting for it within the guard.
  std::string WaitFor(const std::string& text) {
    std::unique_lock lock(mutex_);
    std::string found;
    // The condition is checked before any waiting, so a line logged before the call is found too.
    // When the guard runs out the result is empty, which callers test for with EXPECT_NE against
    // "".
    changed_.wait_for(lock, std::chrono::milliseconds(testing::kGuardMs), [&] {
      for (const std::string& line : lines_) {
        if (line.find(text) != std::string::npos) found = line;
      }
      return !found.empty();
    });
    return found;
  }

 private:
  // Guards lines_, which the transport's side appends to while a test searches it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Builds the expected S reply from a snapshot: LF, the status bytes, then the CR ETX at which
// ReadReply stops.
std::string StatusReply(const ScaleSnapshot& s) {
  return "\n" + s.status_bytes + "\r\x03";
}

// A scale loaded with 12.3456 kg, its server and one client already connected.
class OverTcpServer : public ::testing::Test {
 protected:
  // The port is known once the server has started, since 0 asks the system for a free one;
  // connecting therefore comes last.
  void SetUp() override {
    scale.PlaceLoad(12.3456);
    server.Start();
    ASSERT_NE(server.port(), 0);
    line = ConnectTo(server.port());
    ASSERT_TRUE(line);
  }

  // The order of these members matters. They are destroyed in reverse, so the client's end closes
  // first and the scale outlives the server that uses it.
  SimulatedScale scale{Settled()};
  TcpServer server{scale, 0};
  UniqueFd line;
};

TEST_F(OverTcpServer, AnswersEveryCommand) {
  for (const char c : {'W', 'H', 'M'}) {
    const std::string reply = Exchange(line.get(), std::string{c, '\r'});
    // Replies to the weight commands carry the status bytes as well, so each is checked for both.
    ExpectWeightMatches(reply, c, scale.Snapshot());
    ExpectStatusMatches(reply, scale.Snapshot());
  }
  // LF after CR and noise before the letter are tolerated.
  EXPECT_EQ(Exchange(line.get(), "\x01S\r\n"), StatusReply(scale.Snapshot()));
  // Exchange returns after the reply has come, so the snapshot on the next line already shows the
  // tare. U then steps from kilograms to grams, and Q, which is no command, draws a question mark.
  Exchange(line.get(), "T\r");
  EXPECT_TRUE(scale.Snapshot().status.net_mode);
  Exchange(line.get(), "U\r");
  EXPECT_EQ(scale.Snapshot().units, Units::kGrams);
  EXPECT_EQ(Exchange(line.get(), "Q\r"), "\n?\r\x03");
}

TEST_F(OverTcpServer, SilentSendsNothingAndDoesNotAct) {
  scale.SetFault(Fault::kSilent);
  Send(line.get(), "T\r");
  // The fault may be lifted only after the scale has heard the T. Lifted sooner, the T could still
  // be answered and acted on. Reading for a reply instead would sit out the whole guard.
  ASSERT_TRUE(scale.WaitForCommandsHeard(1, 5s));
  scale.SetFault(Fault::kNone);
  // The first bytes to arrive answer the next command.
  EXPECT_EQ(Exchange(line.get(), "S\r"), StatusReply(scale.Snapshot()));
  EXPECT_FALSE(scale.Snapshot().status.net_mode);
}

TEST_F(OverTcpServer, QuestionAndGarbageReplaceTheReply) {
  scale.SetFault(Fault::kQuestion);
  EXPECT_EQ(Exchange(line.get(), "T\r"), "\n?\r\x03");
  // The question mark stands in for the action as well as the reply: the T was not carried out.
  EXPECT_FALSE(scale.Snapshot().status.net_mode);
  scale.SetFault(Fault::kGarbage);
  EXPECT_EQ(Exchange(line.get(), "W\r"), kGarbage);
}

TEST_F(OverTcpServer, PiecesArriveInSeveralReadsAndMakeAWholeReply) {
  scale.SetFault(Fault::kPieces);
  Send(line.get(), "W\r");
  const Received r = ReadReply(line.get());
  // Each read that brought data is counted, so more than one shows that the reply really travelled
  // in parts. Joined, they must still form an ordinary weight reply.
  EXPECT_GT(r.reads, 1);
  ExpectWeightMatches(r.bytes, 'W', scale.Snapshot());
}

TEST_F(OverTcpServer, DropEndsTheConnectionMidReplyAndListensOn) {
  scale.SetFault(Fault::kDrop);
  Send(line.get(), "W\r");
  const Received r = ReadReply(line.get());
  EXPECT_TRUE(r.ended);
  // Something must arrive before the line ends, otherwise this would look like the silent fault.
  // The LF shows that a real reply had begun, and the missing CR ETX that it was cut short.
  ASSERT_FALSE(r.bytes.empty());
  EXPECT_EQ(r.bytes.front(), '\n');
  EXPECT_EQ(r.bytes.find("\r\x03"), std::string::npos);

  // The fault stays set until changed, so it is lifted before the new connection asks for a whole
  // reply.
  scale.SetFault(Fault::kNone);
  const UniqueFd again = ConnectTo(server.port());
  ASSERT_TRUE(again);
  EXPECT_EQ(Exchange(again.get(), "S\r"), StatusReply(scale.Snapshot()));
}

TEST_F(OverTcpServer, LineSettingsHoldTheReplyBackByItsWireTime) {
  // These settings make 10 bits per character, so each byte takes 1/120 s; a reply of six bytes
  // would take 50 ms.
  scale.SetLineSettings("1200,N,8,1");
  const std::string expected = StatusReply(scale.Snapshot());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Exchange(line.get(), "S\r"), expected);
  // Only a lower bound is checked, as scheduling can make the reply later but must never make it
  // earlier.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            ParseSerialSettings("1200,N,8,1").WireTime(expected.size()));
  EXPECT_THROW(scale.SetLineSettings("1200,N,8"), std::invalid_argument);
}

TEST_F(OverTcpServer, StopsTwiceRestartsAndRefusesATakenPort) {
  // The constructor accepts the port in use; the failure comes from Start, as a system_error that
  // names the address.
  TcpServer rival(scale, server.port());
  try {
    rival.Start();
    ADD_FAILURE() << "a second server took a port in use";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot listen on 127.0.0.1:"),
              std::string::npos)
        << e.what();
  }
  server.Stop();
  // Stopping the server also ends connections already open, which the client sees as the end of
  // its line.
  EXPECT_TRUE(ReadReply(line.get()).ended);
  // A second Stop must do no harm, and Start must work again afterwards. The port is asked for
  // anew before connecting.
  server.Stop();
  EXPECT_FALSE(server.running());
  server.Start();
  const UniqueFd again = ConnectTo(server.port());
  EXPECT_EQ(Exchange(again.get(), "S\r"), StatusReply(scale.Snapshot()));
}

// The roles are reversed here: the simulator dials out and the test plays the listening control.
TEST(OverTcpClient, RetriesUntilTheControlListensThenAnswers) {
  SimulatedScale scale(Settled());
  scale.PlaceLoad(3);
  // Bound but not yet listening: the first attempts are refused.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  // Port 0 lets the system pick a free port, and getsockname reads back which one it chose.
  sockaddr_in a = testing::Loopback(0);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a),
            0);
  socklen_t length = sizeof a;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &length);

  LogRecorder log;
  TcpClient client(scale, "127.0.0.1", ntohs(a.sin_port), log.Sink(), 20ms);
  client.Start();
  // Waiting for this line proves that an attempt was refused before the test begins to listen, so
  // the connection below must come from a retry.
  EXPECT_NE(log.WaitFor("cannot connect to the control at 127.0.0.1:"), "");
  EXPECT_FALSE(client.connected());
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  // accept could block for good if no retry came; polling first turns that into a failure after
  // the guard.
  pollfd p{listener.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, testing::kGuardMs), 1);
  const UniqueFd line(::accept(listener.get(), nullptr, nullptr));
  ASSERT_TRUE(line);

  const std::string reply = Exchange(line.get(), "W\r");
  ExpectWeightMatches(reply, 'W', scale.Snapshot());
  EXPECT_TRUE(client.connected());
  client.Stop();
  EXPECT_TRUE(ReadReply(line.get()).ended);
  EXPECT_FALSE(client.connected());
}

// Raw mode is needed because a terminal's usual settings may echo input, turn CR into LF and hold
// bytes until a line is complete, any of which would spoil the framing. O_NOCTTY keeps the
// terminal from becoming the test's controlling one. When the open fails the result is empty, and
// callers assert on it.
UniqueFd OpenRaw(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY));
  termios t{};
  if (fd && ::tcgetattr(fd.get(), &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(fd.get(), TCSANOW, &t);
  }
  return fd;
}

TEST(OverPty, AnswersOnTheSlaveAndComesBackAfterADrop) {
  SimulatedScale scale(Settled());
  scale.PlaceLoad(7.5);
  LogRecorder log;
  PtyPort pty(scale, log.Sink());
  pty.Start();
  const std::string path = pty.slave_path();
  ASSERT_FALSE(path.empty());
  UniqueFd port = OpenRaw(path);
  ASSERT_TRUE(port) << path;

  for (const char c : {'W', 'H', 'M'}) {
    ExpectWeightMatches(Exchange(port.get(), std::string{c, '\r'}), c,
                        scale.Snapshot());
  }
  EXPECT_EQ(Exchange(port.get(), "S\r"), StatusReply(scale.Snapshot()));

  scale.SetFault(Fault::kDrop);
  Send(port.get(), "W\r");
  const Received r = ReadReply(port.get());
  EXPECT_TRUE(r.ended);  // the hang-up
  EXPECT_EQ(r.bytes.find("\r\x03"), std::string::npos);

  scale.SetFault(Fault::kNone);
  // The drop takes the terminal away. The new path is asked for after the log says it is being
  // served, since before that it could still be the old one.
  EXPECT_NE(log.WaitFor("now serving on"), "");
  const std::string fresh = pty.slave_path();
  port = OpenRaw(fresh);
  ASSERT_TRUE(port) << fresh;
  EXPECT_EQ(Exchange(port.get(), "S\r"), StatusReply(scale.Snapshot()));
  pty.Stop();
}

// Passing an error code keeps a missing link from throwing; the result is then an empty string,
// which shows up as a failed comparison.
std::string LinkTarget(const std::filesystem::path& link) {
  std::error_code error;
  return std::filesystem::read_symlink(link, error).string();
}

// A control opens the scale by one name, whatever terminal serves it now.
TEST(OverPty, ALinkNamesTheTerminalAcrossADropAndARestart) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs at the same time out of each other's directory.
  const fs::path dir = fs::path(::testing::TempDir()) /
                       ("kolvar-sim-link-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path link = dir / "scale";
  SimulatedScale scale(Settled());
  LogRecorder log;
  {
    PtyPort pty(scale, log.Sink(), link.string());
    pty.Start();
    EXPECT_EQ(LinkTarget(link), pty.slave_path());
    // Opened by the link's name and not by slave_path, just as a control would do it.
    UniqueFd port = OpenRaw(link.string());
    ASSERT_TRUE(port);
    EXPECT_EQ(Exchange(port.get(), "S\r"), StatusReply(scale.Snapshot()));

    scale.SetFault(Fault::kDrop);
    Send(port.get(), "W\r");
    EXPECT_TRUE(ReadReply(port.get()).ended);
    scale.SetFault(Fault::kNone);
    EXPECT_NE(log.WaitFor("now serving on"), "");
    // The link has to follow the port to its new terminal, so the same name opens a working line
    // again.
    EXPECT_EQ(LinkTarget(link), pty.slave_path());
    port = OpenRaw(link.string());
    ASSERT_TRUE(port);
    EXPECT_EQ(Exchange(port.get(), "S\r"), StatusReply(scale.Snapshot()));
    pty.Stop();
    EXPECT_FALSE(fs::is_symlink(link)) << "the name goes with the simulator";
  }
  {
    // A link left by a simulator that was killed is taken over.
    fs::create_symlink("/dev/kolvar-gone", link);
    // The link points to a device that does not exist. Start must replace it rather than fail on
    // it, and must also cope with having no log function.
    PtyPort pty(scale, {}, link.string());
    pty.Start();
    EXPECT_EQ(LinkTarget(link), pty.slave_path());
    pty.Stop();
  }
  {
    // A file of that name is never replaced.
    std::ofstream(link) << "keep me";
    // The previous block's Stop removed the link, so the name now belongs to an ordinary file.
    // Start has to throw, and the text read back below shows the file was left alone.
    PtyPort pty(scale, {}, link.string());
    EXPECT_THROW(pty.Start(), std::system_error);
    EXPECT_FALSE(fs::is_symlink(link));
    std::ifstream kept(link);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
  }
  fs::remove_all(dir);
}

// The simulator on a terminal device it did not make: here the slave of a
// pseudo-terminal whose master is the control's end of the line.
TEST(OverSerialLine, ServesAnExistingTerminalAndWaitsForItWhenItFails) {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master);
  // The slave cannot be opened until grantpt and unlockpt have been called on the master.
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  char name[128];
  ASSERT_EQ(::ptsname_r(master.get(), name, sizeof name), 0);
  termios t{};
  ::tcgetattr(master.get(), &t);
  ::cfmakeraw(&t);
  ::tcsetattr(master.get(), TCSANOW, &t);

  SimulatedScale scale(Settled());
  scale.PlaceLoad(2.5);
  LogRecorder log;
  SerialLine line(scale, name, "19200,N,8,1", log.Sink());
  line.Start();
  ExpectWeightMatches(Exchange(master.get(), "W\r"), 'W', scale.Snapshot());
  EXPECT_EQ(Exchange(master.get(), "S\r"), StatusReply(scale.Snapshot()));

  // Closing the master hangs up the slave, which SerialLine sees as a failure of its device.
  master.Reset();  // the other end of the line is gone
  EXPECT_NE(log.WaitFor("the line failed"), "");
  line.Stop();  // ends its wait for the device at once
}

// Bad settings are refused by the constructor with invalid_argument, whether the parity letter is
// unknown or the baud rate cannot be used. Trouble with the device itself appears in Start as a
// system_error.
TEST(OverSerialLine, RefusesWhatItCannotServe) {
  SimulatedScale scale(Settled());
  EXPECT_THROW(SerialLine(scale, "/dev/null", "9600,X,8,1"),
               std::invalid_argument);
  EXPECT_THROW(SerialLine(scale, "/dev/null", "12345,N,8,1"),
               std::invalid_argument);
  // /dev/null can be opened but is no terminal; the device below does not exist at all.
  SerialLine not_a_terminal(scale, "/dev/null", "9600,E,7,1");
  EXPECT_THROW(not_a_terminal.Start(), std::system_error);
  SerialLine missing(scale, "/dev/kolvar-no-such-line", "9600,E,7,1");
  EXPECT_THROW(missing.Start(), std::system_error);
}

}  // namespace
}  // namespace kolvar::sim
