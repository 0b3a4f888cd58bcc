// The links on their own, over the fake components, with an opening that
// records what the links tell it.
#include <gtest/gtest.h>

#include "links/serial_link.h"
#include "links/tcp_link.h"
#include "support/fake_host.h"

namespace kolvar {
namespace {

using testing::FakeHost;
using testing::FakeSerialPort;
using testing::FakeSocket;

// Calls SerialLink and TcpLink directly, with no control above them, over the fake port and
// socket. RecordingOpening plays the caller that opens a link: its waits pass time on the fake
// host, and the last failure a link reports is kept for the test to read. Begin starts an opening;
// where it answers kUnderway, the caller repeats Check until the progress changes.
struct RecordingOpening final : LinkOpening {
  explicit RecordingOpening(FakeHost& host) : host(host) {}
  void WaitSeconds(float seconds) override { host.WaitForEvents(seconds); }
  void WaitSecondsUntil(float seconds,
                        const std::function<bool()>& done) override {
    // One wait at most, not a loop, so done may still be false on return.
    if (!done()) host.WaitForEvents(seconds);
  }
  float ConnectTimeout() const override { return 0; }
  bool Aborted() const override { return false; }
  void ForgetAbort() override {}
  // The text doubles as the flag: a failure reported with an empty text would count as not told.
  bool FailureTold() const override { return !failure.reason.empty(); }
  void Failed(Failure::Stage stage, int32_t number, std::string text) override {
    failure = {number, std::move(text), stage};
  }
  void Failed(Failure::Stage stage, const std::exception& e) override {
    Failed(stage, 0, e.what());
  }
  FakeHost& host;
  Failure failure;
};

TEST(SerialLinkPart, TakesNoMoreThanAskedAndLeavesTheRestWaiting) {
  FakeHost host;
  FakeSerialPort port(host);
  RecordingOpening opening(host);
  SerialLink link(port);
  ASSERT_TRUE(link.Open(opening));
  port.Receive("stale");
  EXPECT_EQ(link.Discard(), "");  // the driver drops them unread
  EXPECT_EQ(link.BytesWaiting(), 0);
  EXPECT_TRUE(link.Send("S\r"));
  EXPECT_EQ(port.outputs, (std::vector<std::string>{"S\r"}));
  // Six bytes counting the LF: the take of 3 gets the LF, 1 and 2, and the take of 100 gets the
  // remaining three.
  port.Receive("\n12345");
  std::string taken = "kept";
  link.Take(3, taken);
  EXPECT_EQ(taken, "kept\n12");  // appended to what the buffer held
  link.Take(100, taken);
  EXPECT_EQ(taken, "kept\n12345");  // the bound held for one take only
  link.Close();
  EXPECT_FALSE(port.PortOpen());
}

TEST(SerialLinkPart, AFailedOpeningIsTheMachinesOwn) {
  FakeHost host;
  FakeSerialPort port(host);
  port.refuse_open = true;
  RecordingOpening opening(host);
  SerialLink link(port);
  EXPECT_EQ(link.Begin(opening), Link::Progress::kFailed);
  // An opening refused on this machine is kLocal, while a connection that gets no answer is kLink.
  EXPECT_EQ(opening.failure.stage, Failure::Stage::kLocal);
  EXPECT_EQ(opening.failure.reason, "The device is not available");
}

TEST(TcpLinkPart, SendsOnlyWhileConnectedAndDiscardsWhatCameUnasked) {
  FakeHost host;
  FakeSocket socket(host);
  TcpLink link(socket, TcpLink::Role::kClient);
  EXPECT_FALSE(link.Send("S\r"));
  // The socket was never connected, so Discard must read waiting bytes whatever the state.
  socket.Receive("late reply");
  EXPECT_EQ(link.Discard(), "late reply");
  EXPECT_EQ(link.BytesWaiting(), 0);
  EXPECT_TRUE(socket.sent.empty());
}

TEST(TcpLinkPart, AConnectionOnATimerGetsTenChecksThenFails) {
  FakeHost host;
  FakeSocket socket(host);
  socket.accept_after = -1;  // never answers
  socket.SetRemoteHost("scale.example");
  socket.SetRemotePort(4001);
  RecordingOpening opening(host);
  TcpLink link(socket, TcpLink::Role::kClient);
  ASSERT_EQ(link.Begin(opening), Link::Progress::kUnderway);
  EXPECT_EQ(link.CheckIntervalMs(), 100);
  EXPECT_FALSE(link.Listens());
  // Ten checks 100 ms apart make up the 1 second named in the reason: nine answer kUnderway and
  // the tenth fails. The loop calls them back to back, so it is their number that is tested.
  int underway = 0;
  while (link.Check(opening) == Link::Progress::kUnderway) ++underway;
  EXPECT_EQ(underway, 9);
  EXPECT_EQ(opening.failure.stage, Failure::Stage::kLink);
  EXPECT_EQ(opening.failure.reason,
            "No connection to scale.example port 4001 within 1 second");
}

TEST(TcpLinkPart, AServerListensUntilTheScaleConnects) {
  FakeHost host;
  FakeSocket socket(host);
  RecordingOpening opening(host);
  TcpLink link(socket, TcpLink::Role::kServer);
  EXPECT_TRUE(link.Listens());
  ASSERT_EQ(link.Begin(opening), Link::Progress::kUnderway);
  EXPECT_EQ(link.Check(opening), Link::Progress::kUnderway);
  // Once the socket has stopped listening no scale can connect, so the next Check must fail
  // instead of staying underway.
  link.Close();
  EXPECT_EQ(link.Check(opening), Link::Progress::kFailed);
  EXPECT_EQ(opening.failure.reason,
            "The socket stopped listening before a scale connected");
}

}  // namespace
}  // namespace kolvar
