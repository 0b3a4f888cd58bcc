// Sending a command and collecting its reply, on the fake host.
#include <gtest/gtest.h>

#include <functional>

#include "support/fake_host.h"
#include "support/kolvar_test_access.h"

namespace kolvar {
namespace {

using testing::FakeHost;
using Access = KolvarTestAccess;

// Runs commands through a Kolvar on the fake host: tests schedule bytes, errors or clock steps on
// numbered passes, call GetReply or SendCommand through Access, then look at the reply, the events
// and the failure count. Scheduling comes first, because GetReply pumps the host itself until the
// collection ends. The fixture opens the serial port directly, so no probe goes out beforehand.
// Now() is separate from the time of day given to SetClock, which is why a test can demand Now()
// below 0.1 with the clock set to 1000.
class Exchange : public ::testing::Test {
 protected:
  Exchange() : k(host) {
    k.InitProperties();
    host.SetClock(1000.0);
    host.serial->SetPortOpen(true);
  }

  // Delivers the pieces on consecutive passes, starting with the next one.
  void DeliverFromNextPass(const std::vector<std::string>& pieces) {
    int pass = host.Passes() + 1;
    for (const std::string& piece : pieces) {
      // The piece is copied because the handler runs later, during the pumping inside GetReply,
      // when the loop variable is gone.
      host.OnPass(pass++, [this, piece] { host.serial->Receive(piece); });
    }
  }

  FakeHost host;
  Kolvar k;
};

struct FramingCase {
  std::string name;
  std::vector<std::string> pieces;
  bool accepted;
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class Framing : public Exchange,
                public ::testing::WithParamInterface<FramingCase> {};

TEST_P(Framing, JudgesTheCollectedText) {
  const FramingCase& c = GetParam();
  // Starting at 1 tells the outcomes apart: an accepted reply brings the count to 0, a refused one
  // to 2, still one short of the third failure, which would close the link and raise an event.
  Access::ExchangeOf(k).set_failed_replies(1);
  DeliverFromNextPass(c.pieces);
  const std::string reply = Access::GetReply(k);
  std::string joined;
  for (const auto& p : c.pieces) joined += p;
  EXPECT_EQ(reply, c.accepted ? joined : "");
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), c.accepted ? 0 : 2);
  EXPECT_TRUE(host.events.empty()) << "no event of its own";
  EXPECT_LT(host.Now(), 0.1) << "ends as soon as the terminator is in";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        FramingCase{"Whole", {"\n00\r\x03"}, true},
        FramingCase{"Pieces", {"\n  12", ".34 lb\r", "\n00", "\r\x03"}, true},
        FramingCase{"TerminatorSplit", {"\n00\r", "\x03"}, true},
        FramingCase{"TextAfterTerminatorKept", {"\n00\r\x03\n01"}, true},
        FramingCase{"StrayByteBeforeLf", {"x\n00\r\x03"}, false},
        FramingCase{"QuestionMark", {"\n?\r\x03"}, false},
        FramingCase{"QuestionMarkAnywhere", {"\n 1?2 lb\r\n00\r\x03"}, false}),
    [](const auto& info) { return info.param.name; });

// With quarter-second passes the clock shows 3.0 s after pass 12, which is not more than 3, and
// 3.25 s after pass 13. The time-out is raised there, and one more pump brings the total to 3.5 s.
TEST_F(Exchange, TimesOutAfterThreeSecondsWithEventFour) {
  host.seconds_per_pass = 0.25;
  bool flag_cleared_at_event = false;
  host.on_scale_comm = [&](Kolvar& c) {
    flag_cleared_at_event = Access::RequestInProgress(c) == kFalse;
  };
  const double start = host.Now();
  EXPECT_EQ(Access::GetReply(k), "");
  EXPECT_EQ(host.events, std::vector<int16_t>{kEventReplyTimeout});
  EXPECT_TRUE(flag_cleared_at_event);
  EXPECT_EQ(k.ScaleCommEvent(), kEventReplyTimeout);
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), 1);
  // The pass that first sees more than 3 s is the last.
  EXPECT_DOUBLE_EQ(host.Now() - start, 3.5);
}

TEST_F(Exchange, TimesOutAfterThreeSecondsAcrossMidnight) {
  host.seconds_per_pass = 0.25;
  // Midnight falls 2 s into the wait. The reading drops back to 0, so a plain difference would
  // turn negative and not exceed 3.
  host.SetClock(86398.0);
  const double start = host.Now();
  EXPECT_EQ(Access::GetReply(k), "");
  EXPECT_EQ(host.events, std::vector<int16_t>{kEventReplyTimeout});
  EXPECT_NEAR(host.Now() - start, 3.5, 0.01);
}

// A daylight-saving change or a time server's step during a wait must not
// end it early or stretch it.
TEST_F(Exchange, AWallClockStepDuringAWaitChangesNothing) {
  struct Case {
    double start;  // the clock's reading when the wait starts
    double step;
  };
  // Also across midnight, where the time of day could be taken again.
  for (const Case c : {Case{1000, 3600}, Case{1000, -3600}, Case{1000, -86000},
                       Case{86398.5, 3600}, Case{86398.5, -3600}}) {
    SCOPED_TRACE(::testing::Message() << c.start << " " << c.step);
    host.SetClock(c.start);
    const double step = c.step;
    host.events.clear();
    // Each case adds a time-out; without this reset the third would also close the link and raise
    // kEventLinkClosed.
    Access::ExchangeOf(k).set_failed_replies(0);
    host.seconds_per_pass = 0.25;
    // Fires inside GetReply, 1 s into the wait, so the captured step is still alive. Starting from
    // 86398.5, that is half a second before midnight.
    host.After(1.0, [&] { host.StepWallClock(step); });
    const double start = host.Now();
    EXPECT_EQ(Access::GetReply(k), "");
    EXPECT_EQ(host.events, std::vector<int16_t>{kEventReplyTimeout});
    EXPECT_DOUBLE_EQ(host.Now() - start, 3.5);
  }
}

TEST_F(Exchange, AReplyCompletingOnThePassThatPassesThreeSecondsIsAccepted) {
  host.seconds_per_pass = 0.25;
  // Pass 13 ends at 3.25 s, so the time-out event is raised, yet the bytes that came on it are
  // still accepted. The count falls from 2 to 0; a counted failure would have made it 3 and closed
  // the port.
  host.OnPass(host.Passes() + 13, [&] { host.serial->Receive("\n00\r\x03"); });
  Access::ExchangeOf(k).set_failed_replies(2);
  EXPECT_EQ(Access::GetReply(k), "\n00\r\x03");
  EXPECT_EQ(host.events, std::vector<int16_t>{kEventReplyTimeout});
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), 0);
  EXPECT_TRUE(host.serial->PortOpen());
}

TEST_F(Exchange, AReplyJustInTimeRaisesNothing) {
  host.seconds_per_pass = 0.25;
  // Pass 12 ends at exactly 3.0 s, and the limit has to be exceeded.
  host.OnPass(host.Passes() + 12, [&] { host.serial->Receive("\n00\r\x03"); });
  EXPECT_EQ(Access::GetReply(k), "\n00\r\x03");
  EXPECT_TRUE(host.events.empty());
}

TEST_F(Exchange, TheThirdAndFourthFailuresCloseTheLinkAgain) {
  host.seconds_per_pass = 0.5;
  // One failure short of three, so a single time-out closes the link. The time-out event comes
  // first, and ScaleCommEvent keeps the later one.
  Access::ExchangeOf(k).set_failed_replies(2);
  EXPECT_EQ(Access::GetReply(k), "");
  EXPECT_EQ(host.events,
            (std::vector<int16_t>{kEventReplyTimeout, kEventLinkClosed}));
  EXPECT_FALSE(host.serial->PortOpen());
  EXPECT_EQ(k.ScaleCommEvent(), kEventLinkClosed);

  host.events.clear();
  // Opening the port directly leaves the count at 3, so the next failure makes 4 and closes the
  // link again: the rule is three or more, not exactly three.
  host.serial->SetPortOpen(true);
  DeliverFromNextPass({"bad\r\x03"});
  EXPECT_EQ(Access::GetReply(k), "");
  EXPECT_EQ(host.events, std::vector<int16_t>{kEventLinkClosed});
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), 4);
  EXPECT_FALSE(host.serial->PortOpen());

  host.serial->SetPortOpen(true);
  DeliverFromNextPass({"\n00\r\x03"});
  EXPECT_NE(Access::GetReply(k), "");
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), 0);
}

TEST_F(Exchange, TheFailedReplyCounterSaturates) {
  // The largest signed 16-bit number: one more failure must not wrap to a negative count, which
  // would fall below three.
  Access::ExchangeOf(k).set_failed_replies(32767);
  DeliverFromNextPass({"bad\r\x03"});
  EXPECT_EQ(Access::GetReply(k), "");
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), 32767);
}

TEST_F(Exchange, AFloodWithoutTerminatorEndsAsAFailedReply) {
  const std::string flood(70 * 1024, 'x');
  // 71,681 bytes without a terminator are more than a collection holds, so it ends on size within
  // 0.1 s and no time-out is raised.
  DeliverFromNextPass({"\n", flood});
  EXPECT_EQ(Access::GetReply(k), "");
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), 1);
  EXPECT_TRUE(host.events.empty());
  EXPECT_LT(host.Now(), 0.1);
}

struct FloodCase {
  const char* name;
  int16_t comm_type;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class Flood : public Exchange,
              public ::testing::WithParamInterface<FloodCase> {};

// A collection takes no more than it can hold before it counts as a flood;
// the rest waits in the link for the next command to discard.
TEST_P(Flood, TakesNoMoreThanTheReplyBound) {
  k.SetCommType(GetParam().comm_type);
  std::function<void(const std::string&)> receive;
  std::function<int32_t()> waiting;
  if (GetParam().comm_type == kvRS232) {
    receive = [&](const std::string& b) { host.serial->Receive(b); };
    waiting = [&] { return host.serial->InBufferCount(); };
  } else {
    host.socket->Listen();
    host.socket->RequestConnection(1);
    receive = [&](const std::string& b) { host.socket->Receive(b); };
    waiting = [&] { return host.socket->BytesReceived(); };
  }
  const std::string first = "\n" + std::string(39999, 'x');
  // The first 40,000 bytes are taken whole; 25,537 of these make up the bound of 65,537, and
  // 14,463 stay behind.
  const std::string second(40000, 'y');
  host.OnPass(host.Passes() + 1, [&] { receive(first); });
  host.OnPass(host.Passes() + 2, [&] { receive(second); });
  EXPECT_EQ(Access::GetReply(k), "");
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), 1);
  EXPECT_EQ(waiting(), 80000 - 65537) << "left in the link";
  EXPECT_TRUE(host.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Links, Flood,
                         ::testing::Values(FloodCase{"Serial", kvRS232},
                                           FloodCase{"Tcp", kvTCPServer}),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Each pass of a collection pumps once, also the pass that completes the
// reply: what is pending then is handled before the reply is returned, and
// no pass more.
TEST_F(Exchange, ThePassThatCompletesAReplyStillPumpsOnce) {
  const int arrives = host.Passes() + 1;
  DeliverFromNextPass({"\n00\r\x03"});
  bool handled = false;
  host.OnPass(arrives + 1, [&] { handled = true; });
  EXPECT_EQ(Access::GetReply(k), "\n00\r\x03");
  EXPECT_TRUE(handled) << "the pump after the completing poll";
  EXPECT_EQ(host.Passes(), arrives + 1);
}

// The error raises its own event and ends the wait, so no time-out event follows, but it still
// counts as one failed reply.
TEST_F(Exchange, ASerialErrorEndsTheCollectionAtOnce) {
  host.OnPass(host.Passes() + 3,
              [&] { host.serial->RaiseCommEvent(SerialPort::kEventFrame); });
  EXPECT_EQ(Access::GetReply(k), "");
  EXPECT_EQ(host.events, std::vector<int16_t>{kEventSerialError});
  EXPECT_EQ(Access::ExchangeOf(k).failed_replies(), 1);
  EXPECT_LT(host.Now(), 0.1);
}

// The exception leaves through the middle of a collection, so the collecting state must be undone
// on that path too.
TEST_F(Exchange, APortClosedMidCollectionPassesOutAndLeavesNoCollection) {
  host.OnPass(host.Passes() + 3, [&] { host.serial->SetPortOpen(false); });
  EXPECT_THROW(Access::GetReply(k), ComponentError);
  EXPECT_FALSE(Access::ExchangeOf(k).Collecting());
}

TEST_F(Exchange, SerialSendDiscardsBothBuffersThenWrites) {
  host.serial->Receive("stale");
  EXPECT_TRUE(Access::SendCommand(k, "W\r"));
  EXPECT_EQ(host.serial->outputs, std::vector<std::string>{"W\r"});
  EXPECT_EQ(host.serial->InBufferCount(), 0);
  // The "open" comes from the fixture; the two discards are the send's own.
  EXPECT_EQ(host.serial->operations,
            (std::vector<std::string>{"open", "discard-in", "discard-out"}));
}

TEST_F(Exchange, SendFailsOnAClosedPortOrAnUnknownLinkType) {
  host.serial->SetPortOpen(false);
  EXPECT_FALSE(Access::SendCommand(k, "W\r"));
  k.SetCommType(5);
  EXPECT_FALSE(Access::SendCommand(k, "W\r"));
}

TEST_F(Exchange, TcpSendDiscardsWhatNobodyReadAndSkipsAnUnconnectedSocket) {
  k.SetCommType(kvTCPClient);
  // TcpLink::Send answers false on an unconnected socket, but SendCommand reports true, so its
  // result does not prove that anything went out.
  EXPECT_TRUE(Access::SendCommand(k, "W\r")) << "not connected: nothing sent";
  EXPECT_TRUE(host.socket->sent.empty());

  host.socket->Connect();
  host.RunFor(0.2);
  ASSERT_EQ(host.socket->State(), Socket::kConnected);
  host.socket->Receive(
      "\n 1 lb\r\n00\r\x03");  // a late reply to an old request
  EXPECT_TRUE(Access::SendCommand(k, "S\r"));
  EXPECT_EQ(host.socket->sent, std::vector<std::string>{"S\r"});
  EXPECT_EQ(host.socket->BytesReceived(), 0);
}

// Discarding must not depend on the connection: nothing can be sent once the peer has gone, yet
// old bytes left here could be taken for the reply to a later command.
TEST_F(Exchange, ALateReplyLeftByAPeerThatClosedIsNotTheNextReply) {
  k.SetCommType(kvTCPClient);
  host.socket->Connect();
  host.RunFor(0.2);
  host.socket->Receive("\n 1 lb\r\n00\r\x03");
  host.socket->PeerCloses();
  EXPECT_TRUE(Access::SendCommand(k, "S\r"));
  EXPECT_TRUE(host.socket->sent.empty());
  EXPECT_EQ(host.socket->BytesReceived(), 0);
}

TEST_F(Exchange, TcpCollectionJoinsPieces) {
  k.SetCommType(kvTCPServer);
  host.socket->Listen();
  host.socket->RequestConnection(1);  // the socket must be closed to accept
  int pass = host.Passes() + 1;
  for (std::string piece : {"\n0", "0\r", "\x03"}) {
    host.OnPass(pass++, [&, piece] { host.socket->Receive(piece); });
  }
  EXPECT_EQ(Access::GetReply(k), "\n00\r\x03");
}

TEST_F(Exchange, WaitSecondsPumpsAtLeastOnceAndWaitsAcrossMidnight) {
  const int passes = host.Passes();
  Access::WaitSeconds(k, 0);
  EXPECT_EQ(host.Passes(), passes + 1);

  host.seconds_per_pass = 0.1;
  host.SetClock(86399.5);
  const double start = host.Now();
  Access::WaitSeconds(k, 1.0f);
  // A wait ends on a pass, so it may overrun by one step of 0.1 s; the other 0.01 s allows for
  // rounding.
  EXPECT_NEAR(host.Now() - start, 1.0, 0.11);
}

}  // namespace
}  // namespace kolvar
