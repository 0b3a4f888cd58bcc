// Serial and TCP links and ScaleOpen, on the fake host.
#include <gtest/gtest.h>

#include <cmath>

#include "support/rig.h"

namespace kolvar {
namespace {

using testing::Rig;
using Access = KolvarTestAccess;

// Exercises opening, closing and error reporting of the serial and TCP links through a whole
// control, with a fresh Rig for each case. An opening starts the link, sends a probe and counts as
// successful when the scale answers; Sent() shows which commands went out. Happenings during a
// wait are scheduled before the blocking call, which runs the fake clock itself. Notices to the
// host collect in host.events, so their order and their absence can both be checked.
struct CodeCase {
  int16_t code;
  bool reported;
};

TEST(SerialLink, OnCommReportsLineErrorsOnlyAndEndsAWaitAtOnce) {
  const std::vector<CodeCase> table = {
      {1001, true},  {1004, true},  {1006, true},  {1008, true},
      {1009, true},  {1010, true},  {1011, true},  {1, false},
      {2, false},    {7, false},    {1002, false}, {1003, false},
      {1007, false}, {1005, false}, {9999, false}};
  for (const CodeCase& c : table) {
    Rig rig;
    ASSERT_EQ(rig.Open(), 1);
    // Set after Open, whose probe still needs an answer.
    rig.scale.silent = true;
    // At 0.01 s a pass, pass 5 falls near 0.05 s, inside the 0.1 s allowed for a reported code; an
    // ignored code leaves the command waiting past 3 s.
    rig.host.OnPass(rig.host.Passes() + 5,
                    [&] { rig.host.serial->RaiseCommEvent(c.code); });
    rig.host.seconds_per_pass = 0.01;
    const double start = rig.host.Now();
    EXPECT_FALSE(rig.k.ZeroScale());
    const double waited = rig.host.Now() - start;
    if (c.reported) {
      EXPECT_EQ(rig.host.events, std::vector<int16_t>{kEventSerialError})
          << c.code;
      EXPECT_LT(waited, 0.1) << c.code;
    } else {
      EXPECT_EQ(rig.host.events, std::vector<int16_t>{kEventReplyTimeout})
          << c.code;
      EXPECT_GT(waited, 3.0) << c.code;
    }
    EXPECT_TRUE(rig.host.serial->PortOpen()) << "an error leaves the port open";
  }
}

TEST(SerialLink, ALineErrorWhileIdleStillReachesTheHost) {
  Rig rig;
  rig.host.serial->RaiseCommEvent(SerialPort::kEventRxParity);
  EXPECT_EQ(rig.host.events, std::vector<int16_t>{kEventSerialError});
}

TEST(SerialLink, SettingsPassThroughAndReachTheNextOpening) {
  Rig rig;
  ASSERT_EQ(rig.Open(), 1);
  rig.host.property_changes.clear();
  rig.k.SetCommPort(4);
  rig.k.SetSettings("19200,N,8,1");
  EXPECT_TRUE(rig.host.serial->PortOpen()) << "not reopened by a let";
  EXPECT_EQ(rig.host.serial->CommPort(), 4);
  EXPECT_EQ(rig.host.serial->Settings(), "19200,N,8,1");
  EXPECT_THROW(rig.k.SetCommPort(0), ComponentError);
  EXPECT_THROW(rig.k.SetCommID(5), ComponentError);
  EXPECT_EQ(rig.host.property_changes,
            (std::vector<std::string>{"CommPort", "Settings"}))
      << "a refused let reports nothing";
}

TEST(TcpLink, SocketErrorsAreStoredAsSixteenBitNumbers) {
  Rig rig;
  // 40017 does not fit a signed 16-bit number and arrives as 40017 - 65536 = -25519. In the same
  // way 40020 becomes the -25516 expected below, while 10061 fits unchanged.
  rig.host.socket->RaiseError(static_cast<int16_t>(40017 - 65536));
  EXPECT_TRUE(rig.host.events.empty()) << "the success code raises nothing";
  rig.host.socket->RaiseError(10061);
  rig.host.socket->RaiseError(static_cast<int16_t>(40020 - 65536));
  EXPECT_EQ(rig.host.events, (std::vector<int16_t>{10061, -25516}));
  EXPECT_EQ(rig.k.ScaleCommEvent(), -25516);
}

TEST(TcpLink, LocalPortIsIgnoredWhileListeningOrConnected) {
  Rig rig;
  rig.k.SetLocalPort(10001);
  rig.host.socket->Listen();
  // Dropped quietly: no exception, the old value stays and no second change is reported.
  rig.k.SetLocalPort(10002);
  EXPECT_EQ(rig.k.LocalPort(), 10001);
  EXPECT_EQ(rig.host.property_changes, std::vector<std::string>{"LocalPort"});
  EXPECT_EQ(rig.k.State(), Socket::kListening);
}

TEST(TcpLink, ARefusedConnectionIsReportedDuringTheOneSecondWait) {
  Rig rig;
  rig.k.SetCommType(kvTCPClient);
  // ConnectTimeout is still 0, so the wait is a fixed second: the error event is raised on the
  // way, but Open returns after the full 1.0 s.
  rig.host.socket->connect_error = 10061;
  const double start = rig.host.Now();
  EXPECT_EQ(rig.Open(), 0);
  EXPECT_EQ(rig.host.events, std::vector<int16_t>{10061});
  EXPECT_NEAR(rig.host.Now() - start, 1.0, 0.01) << "the wait is not cut short";
  EXPECT_EQ(rig.host.socket->State(), Socket::kClosed);
}

TEST(TcpLink, AScaleAcceptingAfterTheWaitLeavesTheAttemptFailedAndClosed) {
  Rig rig;
  rig.k.SetCommType(kvTCPClient);
  // Half a second after the fixed wait ends. The socket is closed by then, so the late acceptance
  // must not leave a connection behind.
  rig.host.socket->accept_after = 1.5;
  EXPECT_EQ(rig.Open(), 0);
  EXPECT_EQ(rig.host.socket->State(), Socket::kClosed);
  EXPECT_TRUE(rig.Sent().empty());
}

// ConnectTimeout 0 is the classic fixed wait; above 0 the wait ends as
// soon as the connection completes or fails, within that bound.
struct ConnectCase {
  const char* name;
  float timeout;
  double accept_after;
  int16_t connect_error;
  int16_t opened;
  double wait_ends_at;  // seconds after the start
  const char* reason;   // part of LinkErrorText, for a failure
};

TEST(TcpLink, ConnectTimeoutEndsTheWaitAsTheConnectionCompletesOrFails) {
  const ConnectCase cases[] = {
      {"classic, quick scale", 0, 0.1, 0, 1, 1.0, ""},
      {"classic, refused", 0, 0.1, 10061, 0, 1.0, ""},
      {"classic, late scale", 0, 1.5, 0, 0, 1.0, "within 1 second"},
      {"bound, quick scale", 5, 0.1, 0, 1, 0.1, ""},
      {"bound, refused", 5, 0.1, 10061, 0, 0.1, ""},
      {"bound, late scale", 2, 1.5, 0, 1, 1.5, ""},
      {"bound, later scale", 0.5, 1.5, 0, 0, 0.5, "within 0.5 seconds"},
  };
  for (const ConnectCase& c : cases) {
    Rig rig;
    rig.k.SetCommType(kvTCPClient);
    rig.k.SetConnectTimeout(c.timeout);
    rig.host.socket->accept_after = c.accept_after;
    rig.host.socket->connect_error = c.connect_error;
    double wait_ended = -1;
    const double start = rig.host.Now();
    // The probe goes out when the wait has ended.
    const auto answer = rig.host.socket->on_send;
    // Notes the time of the first send, then hands over to the handler installed before, without
    // which the probe would go unanswered. That handler is copied first, since calling on_send
    // from here would make the new one call itself.
    rig.host.socket->on_send = [&, answer](const std::string& sent) {
      if (wait_ended < 0) wait_ended = rig.host.Now() - start;
      if (answer) answer(sent);
    };
    EXPECT_EQ(rig.Open(), c.opened) << c.name;
    if (c.opened == 1) {
      // Open also covers the probe, so the first send marks the end of the wait. With a bound of 2
      // s and a scale accepting at 1.5 s, that is 1.5 s.
      EXPECT_NEAR(wait_ended, c.wait_ends_at, 0.01) << c.name;
    } else {
      // The failing cases end with the wait itself, so the return of Open gives its length.
      EXPECT_NEAR(rig.host.Now() - start, c.wait_ends_at, 0.01) << c.name;
      EXPECT_NE(rig.k.LinkErrorText().find(c.reason), std::string::npos)
          << c.name << ": " << rig.k.LinkErrorText();
    }
  }
}

TEST(TcpLink, ConnectTimeoutRefusesWhatIsNoWait) {
  Rig rig;
  // NaN is neither below 0 nor above 3600, so a plain test for values outside the range would let
  // it through. The refusals leave the stored 0 alone, and 3600 itself is allowed.
  for (const float bad : {-1.0f, 3601.0f, std::nanf("")}) {
    EXPECT_THROW(rig.k.SetConnectTimeout(bad), Error) << bad;
  }
  EXPECT_EQ(rig.k.ConnectTimeout(), 0) << "a new instance's: the classic wait";
  rig.k.SetConnectTimeout(3600);
  EXPECT_EQ(rig.k.ConnectTimeout(), 3600);
}

TEST(TcpLink, AbortListenEndsTheListenWaitWithinHalfASecond) {
  Rig rig;
  rig.k.SetCommType(kvTCPServer);
  // Nothing is listening yet, so the flag must stay down; left up, it could end the listen wait
  // that Open starts below.
  rig.k.AbortListen();
  EXPECT_EQ(Access::AbortListenFlag(rig.k), kFalse) << "not listening";
  double aborted_at = 0;
  rig.host.After(2.2, [&] {
    rig.k.AbortListen();
    aborted_at = rig.host.Now();
  });
  EXPECT_EQ(rig.Open(), 0);
  EXPECT_LE(rig.host.Now() - aborted_at, 0.5);
  EXPECT_EQ(Access::AbortListenFlag(rig.k), kFalse);
  EXPECT_EQ(rig.host.socket->State(), Socket::kClosed);
}

TEST(TcpLink, AClientThatComesAndGoesEndsTheListenWait) {
  Rig rig;
  rig.k.SetCommType(kvTCPServer);
  // Both happen in one callback, so the waiting code gets no look at the connected state.
  // Accepting has already ended the listening, and the wait must end on that instead of holding
  // out for a connection.
  rig.host.After(1.2, [&] {
    rig.host.socket->RequestConnection(7);
    rig.host.socket->PeerCloses();
  });
  EXPECT_EQ(rig.Open(), 0);
  EXPECT_LT(rig.host.Now(), 1.6) << "the pass that saw it ends the wait";
  EXPECT_EQ(rig.host.socket->State(), Socket::kClosed);
}

TEST(TcpLink, TheServerAcceptsTheScaleAndProbesIt) {
  Rig rig;
  rig.k.SetCommType(kvTCPServer);
  rig.k.SetLocalPort(10001);
  rig.host.After(3.0, [&] { rig.host.socket->RequestConnection(42); });
  EXPECT_EQ(rig.Open(), 1);
  EXPECT_EQ(rig.host.socket->operations,
            (std::vector<std::string>{"listen", "close", "accept 42"}));
  EXPECT_EQ(rig.Sent(), "S");
  EXPECT_EQ(rig.k.State(), Socket::kConnected);
}

// The before step runs after the link type and mode are set. In connectassert, -1 asks for an
// opening, while 0 and 1 both ask for a closing.
struct OpenCase {
  std::string name;
  int32_t comm_type;
  std::function<void(Rig&)> before;
  int16_t connectassert;
  int16_t result;
  std::string sent;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class ScaleOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ScaleOpen, OpensOnlyOnMinusOneAndCountsAnAnsweredProbe) {
  const OpenCase& c = GetParam();
  Rig rig;
  rig.k.SetCommType(c.comm_type);
  rig.k.SetOpMode(kvSyncStdReso);
  if (c.before) c.before(rig);
  int16_t assert_value = c.connectassert;
  EXPECT_EQ(rig.k.ScaleOpen(assert_value), c.result);
  EXPECT_EQ(assert_value, c.connectassert) << "only read";
  EXPECT_EQ(rig.k.ConnectStatus(), c.result);
  EXPECT_EQ(rig.host.timer->Enabled(), c.result == 1);
  if (c.result == 1) {
    EXPECT_EQ(rig.host.timer->Interval(), 250);
  }
  EXPECT_EQ(rig.Sent(), c.sent);
}

// An unknown type yields 0 on opening but 1 on closing, and the timer then runs as after a real
// opening. A silent scale differs from a refused port in that the probe was sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleOpen,
    ::testing::Values(
        OpenCase{"Serial", kvRS232, nullptr, -1, 1, "S"},
        OpenCase{"TcpClient", kvTCPClient, nullptr, -1, 1, "S"},
        OpenCase{"AssertOneCloses", kvRS232, nullptr, 1, 0, ""},
        OpenCase{"CloseWhenNothingIsOpen", kvTCPClient, nullptr, 0, 0, ""},
        OpenCase{"UnknownTypeOpensNothing", 3, nullptr, -1, 0, ""},
        OpenCase{"UnknownTypeClosingCountsAsOpen", -7, nullptr, 0, 1, ""},
        OpenCase{"SerialRefused", kvRS232,
                 [](Rig& r) { r.host.serial->refuse_open = true; }, -1, 0, ""},
        OpenCase{"SilentSerial", kvRS232, [](Rig& r) { r.scale.silent = true; },
                 -1, 0, "S"},
        OpenCase{"AlreadyOpenSerialReopens", kvRS232,
                 [](Rig& r) { r.host.serial->SetPortOpen(true); }, -1, 1, "S"},
        OpenCase{"AlreadyConnectedSocketFails", kvTCPClient,
                 [](Rig& r) {
                   // Connects before ScaleOpen is called. An open serial port is closed and
                   // reopened, but a socket already connected makes the opening fail with no probe
                   // sent.
                   r.host.socket->Connect();
                   r.host.RunFor(0.2);
                 },
                 -1, 0, ""}),
    [](const auto& info) { return info.param.name; });

TEST(ScaleOpenTiming, ASilentScaleFailsAfterItsTimeOutAndTheClientWaitsOnTop) {
  for (const int32_t type : {kvRS232, kvTCPClient}) {
    Rig rig;
    rig.k.SetCommType(type);
    rig.scale.silent = true;
    const double start = rig.host.Now();
    EXPECT_EQ(rig.Open(), 0);
    EXPECT_EQ(rig.host.events, std::vector<int16_t>{kEventReplyTimeout});
    // The 3 s reply limit, preceded for the client by the fixed 1 s connection wait: 1 + 3 = 4.
    const double expected = type == kvTCPClient ? 4.0 : 3.0;
    EXPECT_NEAR(rig.host.Now() - start, expected, 0.01) << type;
  }
}

TEST(ScaleOpenTiming, AnAlreadyOpenSerialPortIsClosedReopenedAndProbedAgain) {
  Rig rig;
  ASSERT_EQ(rig.Open(), 1);
  ASSERT_EQ(rig.Open(), 1);
  // After "open", the first "discard-out" belongs to the opening and the next two discards to
  // sending the probe; the second Open repeats it all behind a "close".
  EXPECT_EQ(rig.host.serial->operations,
            (std::vector<std::string>{
                "open", "discard-out", "discard-in", "discard-out", "close",
                "open", "discard-out", "discard-in", "discard-out"}));
  EXPECT_EQ(rig.Sent(), "SS");
}

TEST(ScaleOpenTiming, ChangingTheTypeLeavesTheOpenLinkOpen) {
  Rig rig;
  ASSERT_EQ(rig.Open(), 1);
  // Close acts on the link of the current type, so the serial port has to be closed while the type
  // is still kvRS232.
  rig.k.SetCommType(kvTCPClient);
  EXPECT_EQ(rig.Close(), 0);
  EXPECT_TRUE(rig.host.serial->PortOpen()) << "only the new type's link closes";
}

}  // namespace
}  // namespace kolvar
