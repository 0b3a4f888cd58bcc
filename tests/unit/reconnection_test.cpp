// A lost link closed, link errors kept, and AutoReconnect's attempts and
// pauses, on the fake host's virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "kolvar/automation.h"
#include "kolvar/scale.h"
#include "links/back_off.h"
#include "support/rig.h"

namespace kolvar {
namespace {

using testing::Rig;

// Every event from the first `from`, in order.
std::vector<int16_t> EventsFrom(const std::vector<int16_t>& events,
                                int16_t from) {
  // If the event did not occur, find returns the end and the result is empty, so a comparison
  // fails cleanly instead of reading past the list.
  const auto at = std::find(events.begin(), events.end(), from);
  return {at, events.end()};
}

// A rig that counts the weight requests sent.
struct ReconnectRig : Rig {
  ReconnectRig() {
    // The rig's own handler lets the scripted scale answer. It is copied before being replaced and
    // called afterwards, since without it no command would get a reply.
    auto inner = host.serial->on_output;
    host.serial->on_output = [this, inner](const std::string& command) {
      if (command == "W\r") ++weights;
      inner(command);
    };
  }
  int weights = 0;
};

// The argument is the previous pause. Zero or less means there was none and gives 1000 ms. 16000
// would double to 32000 and is cut to 30000, as is 29999.
TEST(BackOff, DoublesFromOneSecondUpToThirty) {
  const std::vector<std::pair<int32_t, int32_t>> table = {
      {0, 1000},      {-5, 1000},     {1000, 2000},
      {2000, 4000},   {4000, 8000},   {8000, 16000},
      {16000, 30000}, {30000, 30000}, {29999, 30000}};
  for (const auto& [pause, next] : table) {
    EXPECT_EQ(NextReconnectPauseMs(pause), next) << pause;
  }
}

// A removed device never answers again: the link is closed as the third
// failed reply would close it, and the update loop stays stopped.
TEST(LostDevice, ClosesTheLinkStopsTheLoopAndSaysWhy) {
  // Runs once with the link idle between polls and once with a poll waiting for its reply, since a
  // loss in the middle of a collection has to unwind that wait too.
  for (const bool polling : {false, true}) {
    ReconnectRig rig;
    rig.k.SetOpMode(kvSyncStdReso);
    rig.k.SetSyncRate(kvSync10PerSec);
    ASSERT_EQ(rig.Open(), 1);
    rig.host.RunFor(0.5);
    ASSERT_GT(rig.weights, 0);
    rig.host.events.clear();
    bool collecting = false;
    auto lose = [&] {
      // Noted at the moment of the loss, to prove that the polling case really struck during a
      // collection.
      collecting = KolvarTestAccess::ExchangeOf(rig.k).Collecting();
      rig.host.serial->Lose("The serial port 1 (/dev/ttyUSB0) was removed");
    };
    if (polling) {
      // Lost in the middle of a poll's collection.
      rig.scale.silent = true;
      rig.host.After(0.15, lose);
      rig.host.RunFor(0.3);
      EXPECT_TRUE(collecting);
    } else {
      lose();
    }
    rig.host.RunFor(0.1);
    // 5 is the serial error and 3 the closed link. There is no 4, the reply timeout: the
    // interrupted poll is not reported as a silent scale on top of the loss.
    EXPECT_EQ(rig.host.events, (std::vector<int16_t>{5, 3})) << polling;
    EXPECT_EQ(rig.k.ConnectStatus(), 0);
    EXPECT_FALSE(rig.host.serial->PortOpen());
    EXPECT_FALSE(rig.host.timer->Enabled()) << polling;
    EXPECT_EQ(rig.k.LinkErrorNumber(), error_number::kPortUnavailable);
    EXPECT_EQ(rig.k.LinkErrorText(),
              "The serial port 1 (/dev/ttyUSB0) was removed");
    // The loop sent requests before the loss, so 5 s with an unchanged count shows that it has
    // stopped and is not merely between two ticks.
    const int weights = rig.weights;
    rig.host.RunFor(5);
    EXPECT_EQ(rig.weights, weights) << "no polls against the closed port";
    EXPECT_EQ(rig.host.events, (std::vector<int16_t>{5, 3}))
        << "nothing more without AutoReconnect";
    // By name too.
    EXPECT_EQ(std::get<std::string>(GetProperty(rig.k, "LinkErrorText")),
              rig.k.LinkErrorText());
    EXPECT_EQ(std::get<int32_t>(GetProperty(rig.k, "LinkErrorNumber")),
              error_number::kPortUnavailable);

    // The host opens it again when it likes; that clears the error.
    rig.scale.silent = false;
    // Opening is enough to start the loop again; OpMode and SyncRate are not set a second time.
    ASSERT_EQ(rig.Open(), 1);
    EXPECT_EQ(rig.k.LinkErrorText(), "");
    EXPECT_EQ(rig.k.LinkErrorNumber(), 0);
    rig.host.RunFor(0.5);
    EXPECT_GT(rig.weights, weights);
  }
}

// The handler runs inside the treatment of the loss and closes the link itself. The code that
// raised the event must notice this on return: no closed event, 3, follows.
TEST(LostDevice, AHandlerThatClosesThePortLeavesTheRest) {
  Rig rig;
  ASSERT_EQ(rig.Open(), 1);
  rig.host.on_scale_comm = [&](Kolvar& k) {
    if (k.ScaleCommEvent() == kEventSerialError) rig.Close();
  };
  rig.host.serial->Lose();
  EXPECT_EQ(rig.host.events, std::vector<int16_t>{5});
  EXPECT_EQ(rig.k.ConnectStatus(), 0);
}

// A line error raises the same event 5 as a lost device but does not close the link. The link
// error's number tells them apart: kEventSerialError here, kPortUnavailable for a loss.
TEST(LostDevice, ALineErrorLeavesTheLinkOpen) {
  Rig rig;
  ASSERT_EQ(rig.Open(), 1);
  rig.host.serial->RaiseCommEvent(SerialPort::kEventDcb);
  EXPECT_EQ(rig.host.events, std::vector<int16_t>{5});
  EXPECT_EQ(rig.k.ConnectStatus(), 1);
  EXPECT_EQ(rig.k.LinkErrorNumber(), kEventSerialError);
  EXPECT_NE(rig.k.LinkErrorText().find("serial line error"), std::string::npos);
}

TEST(LinkError, EveryFailedOpeningKeepsItsReasonUntilAGoodOne) {
  struct Case {
    const char* name;
    int32_t type;
    // Applied to a fresh rig before it opens; empty where the link type alone makes the opening
    // fail.
    std::function<void(Rig&)> fault;
    int32_t number;
    const char* text;  // a part of it
  };
  const std::vector<Case> cases = {
      {"DeviceRefused", kvRS232,
       [](Rig& r) { r.host.serial->refuse_open = true; },
       error_number::kPortUnavailable, "not available"},
      {"SilentScale", kvRS232, [](Rig& r) { r.scale.silent = true; },
       kEventReplyTimeout, "did not answer a status request"},
      {"Refused", kvTCPClient,
       [](Rig& r) { r.host.socket->connect_error = 10061; },
       error_number::kConnectionRefused, "Connection is forcefully rejected"},
      {"NoAnswer", kvTCPClient,
       [](Rig& r) { r.host.socket->accept_after = -1; },
       error_number::kTimedOut, "within 1 second"},
      {"NoLink", 5, nullptr, error_number::kInvalidPropertyValue,
       "names no link"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.k.SetCommType(c.type);
    // Calling an empty std::function throws, so the case without a fault has to skip this.
    if (c.fault) c.fault(rig);
    EXPECT_EQ(rig.Open(), 0) << c.name;
    EXPECT_EQ(rig.k.LinkErrorNumber(), c.number) << c.name;
    EXPECT_NE(rig.k.LinkErrorText().find(c.text), std::string::npos)
        << c.name << ": " << rig.k.LinkErrorText();
  }
  Rig rig;
  rig.k.SetCommType(kvTCPClient);
  ASSERT_EQ(rig.Open(), 1);
  rig.host.socket->RaiseError(10054);
  EXPECT_EQ(rig.k.LinkErrorNumber(), 10054);
  EXPECT_FALSE(rig.k.LinkErrorText().empty());
  // The socket error left the fake socket connected, so the first opening fails on that and the
  // next one succeeds. Only the success empties the link error.
  ASSERT_EQ(rig.Open(), 0) << "a connected socket is not connected again";
  ASSERT_EQ(rig.Open(), 1);
  EXPECT_EQ(rig.k.LinkErrorText(), "");
}

// Starts with polling and AutoReconnect on. The link stays serial unless a test sets CommType, and
// weight requests are counted on both links, so a test may switch before it opens.
class Reconnection : public ::testing::Test {
 protected:
  Reconnection() {
    rig.k.SetOpMode(kvSyncStdReso);
    rig.k.SetSyncRate(kvSync10PerSec);
    rig.k.SetAutoReconnect(true);
    auto serial_output = rig.host.serial->on_output;
    rig.host.serial->on_output = [this, serial_output](const std::string& c) {
      if (c == "W\r") ++weights;
      serial_output(c);
    };
    auto socket_send = rig.host.socket->on_send;
    rig.host.socket->on_send = [this, socket_send](const std::string& c) {
      if (c == "W\r") ++weights;
      socket_send(c);
    };
    // Records virtual times, so the pauses can be measured exactly. A test that sets its own
    // on_scale_comm replaces this and leaves both lists empty.
    rig.host.on_scale_comm = [this](Kolvar& k) {
      if (k.ScaleCommEvent() == kEventReconnecting) {
        reconnecting_at.push_back(rig.host.Now());
      }
      if (k.ScaleCommEvent() == kEventReconnected) {
        reconnected_at.push_back(rig.host.Now());
      }
    };
  }
  Rig rig;
  int weights = 0;
  std::vector<double> reconnecting_at;
  std::vector<double> reconnected_at;
};

TEST_F(Reconnection, TheSerialLinkComesBackWithPausesThatDouble) {
  ASSERT_EQ(rig.Open(), 1);
  rig.host.RunFor(0.5);
  // Set before the loss so that all attempts fail until the test lets the device return.
  rig.host.serial->refuse_open = true;
  const double lost_at = rig.host.Now();
  rig.host.serial->Lose("The serial port 1 (/dev/ttyUSB0) was removed");
  EXPECT_EQ(rig.host.events.back(), kEventReconnecting);
  EXPECT_EQ(EventsFrom(rig.host.events, kEventSerialError),
            (std::vector<int16_t>{5, 3, 6}));
  EXPECT_EQ(rig.k.ConnectStatus(), 0);
  // Until an attempt has failed, the link error still gives the reason for the loss; after that it
  // gives the reason of the latest attempt, as checked below.
  EXPECT_EQ(rig.k.LinkErrorText(),
            "The serial port 1 (/dev/ttyUSB0) was removed");

  // 1 + 2 + 4 + 8 + 16 + 30 + 30 s: seven refused attempts.
  rig.host.RunFor(91.5);
  // One event comes at the loss and one after each of the seven refused attempts, which end 91 s
  // after it. The extra half second keeps the last one inside the run.
  ASSERT_EQ(reconnecting_at.size(), 8u);
  const std::vector<double> pauses = {1, 2, 4, 8, 16, 30, 30};
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    EXPECT_NEAR(reconnecting_at[i + 1] - reconnecting_at[i], pauses[i], 0.01)
        << "attempt " << i + 1;
  }
  EXPECT_NEAR(reconnecting_at[0], lost_at, 0.01);
  EXPECT_EQ(rig.k.LinkErrorNumber(), error_number::kPortUnavailable);
  EXPECT_NE(rig.k.LinkErrorText().find("not available"), std::string::npos)
      << "why the last attempt failed: " << rig.k.LinkErrorText();
  EXPECT_TRUE(reconnected_at.empty());
  EXPECT_FALSE(rig.host.timer->Enabled()) << "no polls meanwhile";

  // The device is back; the next attempt, 30 s after the last, finds it.
  rig.host.serial->refuse_open = false;
  const int weights_before = weights;
  // The eighth attempt is due at 121 s after the loss and this run ends at 121.5 s, so it holds
  // that one attempt.
  rig.host.RunFor(30);
  ASSERT_EQ(reconnected_at.size(), 1u);
  EXPECT_NEAR(reconnected_at[0] - reconnecting_at.back(), 30, 0.05);
  EXPECT_EQ(rig.k.ConnectStatus(), 1);
  EXPECT_EQ(rig.k.LinkErrorText(), "");
  EXPECT_GT(weights, weights_before) << "polling goes on by itself";

  // A good reply starts the pauses again at 1 s.
  rig.host.events.clear();
  // Only this list is cleared. reconnected_at keeps the first reconnection, so the second is
  // expected at index 1.
  reconnecting_at.clear();
  rig.host.serial->Lose();
  rig.host.RunFor(1.1);
  EXPECT_EQ(reconnected_at.size(), 2u);
  EXPECT_NEAR(reconnected_at[1] - reconnecting_at[0], 1.0, 0.05);
}

TEST_F(Reconnection, CommandsFailAtOnceWithTheReasonMeanwhile) {
  ASSERT_EQ(rig.Open(), 1);
  rig.host.serial->refuse_open = true;
  rig.host.serial->Lose("The serial port 1 (/dev/ttyUSB0) was removed");
  const double start = rig.host.Now();
  // A command that waits for a reply runs the host's loop. An unchanged count of passes, together
  // with an unchanged clock, shows that it returned without waiting.
  const int passes = rig.host.Passes();
  // Starts at a value other than zero to show that a failed command sets the weight to 0 and does
  // not leave the old number.
  float wt = 7;
  EXPECT_FALSE(rig.k.GetStdWt(wt));
  EXPECT_EQ(wt, 0.0f);
  EXPECT_EQ(rig.host.Passes(), passes) << "no wait at all";
  EXPECT_EQ(rig.host.Now(), start);
  const Failure& why = KolvarTestAccess::ExchangeOf(rig.k).failure();
  // The command's failure has the number for a reconnection under way, while its reason also
  // quotes what broke the link.
  EXPECT_EQ(why.number, kEventReconnecting);
  EXPECT_NE(why.reason.find("opening it again"), std::string::npos);
  EXPECT_NE(why.reason.find("/dev/ttyUSB0"), std::string::npos) << why.reason;
  EXPECT_EQ(rig.host.serial->outputs.size(), 1u) << "only the first probe";
}

TEST_F(Reconnection, ScaleOpenOrAutoReconnectFalseEndsTheAttempts) {
  for (const bool by_property : {false, true}) {
    Rig& r = rig;
    // The same rig serves both rounds, so the device must be available again before it is opened
    // the second time.
    r.host.serial->refuse_open = false;
    ASSERT_EQ(r.Open(), 1);
    r.k.SetAutoReconnect(true);
    r.host.serial->refuse_open = true;
    r.host.serial->Lose();
    // Runs past the first refused attempt at 1 s into the 2 s pause after it, so the attempts are
    // ended while one is pending.
    r.host.RunFor(1.5);
    ASSERT_TRUE(KolvarTestAccess::ReconnectorOf(r.k).Active());
    const std::size_t events = r.host.events.size();
    if (by_property) {
      r.k.SetAutoReconnect(false);
    } else {
      r.Close();
    }
    r.host.serial->refuse_open = false;
    // The device would now open, and 40 s is longer than the longest pause of 30 s, so an attempt
    // left over would show up as events.
    r.host.RunFor(40);
    EXPECT_EQ(r.host.events.size(), events) << by_property;
    EXPECT_EQ(r.k.ConnectStatus(), 0);
    EXPECT_FALSE(r.host.serial->PortOpen());
  }
}

// AutoReconnect False while an attempt waits or probes leaves the link as
// it would be without it: after the third failed reply the loop goes on
// polling the closed link, as the classic control does (at once when no
// probe is under way); after a lost link the loop stays stopped, as it does
// then.
TEST(AutoReconnectOff, DuringAnAttemptLeavesTheLoopAsWithoutIt) {
  using Phase = Reconnector::Phase;
  struct Case {
    const char* name;
    int32_t type;
    std::function<void(Rig&)> lose;
    double off_after;  // seconds after the first reconnecting event
    Phase phase;       // of the attempt then
    // Whether the update loop is expected to keep ticking once AutoReconnect is off.
    bool polls_after;
  };
  auto silent = [](Rig& r) {
    r.scale.silent = true;
    r.host.seconds_per_pass = 0.01;
  };
  // The first pause lasts 1 s. Switching off after 0.5 s therefore meets a waiting attempt, and
  // after 1.3 s one that has connected and is probing a scale that stays silent.
  const std::vector<Case> cases = {
      {"ThirdFailedReply", kvTCPClient, silent, 0.5, Phase::kWaiting, true},
      {"ThirdFailedReplyProbing", kvTCPClient, silent, 1.3, Phase::kProbing,
       true},
      {"LostDevice", kvRS232,
       [](Rig& r) {
         r.host.serial->refuse_open = true;
         r.host.serial->Lose();
       },
       0.5, Phase::kWaiting, false},
  };
  for (const Case& c : cases) {
    Rig r;
    r.k.SetOpMode(kvSyncStdReso);
    r.k.SetSyncRate(kvSync10PerSec);
    r.k.SetAutoReconnect(true);
    r.k.SetCommType(c.type);
    ASSERT_EQ(r.Open(), 1) << c.name;
    r.host.RunFor(0.5);
    std::optional<Phase> phase;
    r.host.on_scale_comm = [&](Kolvar& k) {
      // Later reconnecting events are ignored: a phase that already has a value means the
      // switch-off has been scheduled.
      if (k.ScaleCommEvent() != kEventReconnecting || phase) return;
      // Only a marker that the event was seen. The callback below overwrites it with the phase
      // found at the switch-off, which is then compared with the case.
      phase = Phase::kIdle;
      r.host.After(c.off_after, [&] {
        phase = KolvarTestAccess::ReconnectorOf(r.k).phase();
        r.k.SetAutoReconnect(false);
        // During a probe the attempt cannot end on the spot because its wait is still running, so
        // that case is checked only after the longer run below.
        if (*phase != Phase::kWaiting) return;
        EXPECT_FALSE(KolvarTestAccess::ReconnectorOf(r.k).Active()) << c.name;
        EXPECT_EQ(r.host.timer->Enabled(), c.polls_after) << c.name;
      });
    };
    c.lose(r);
    r.host.RunFor(15);
    // Makes sure that the switch-off met the intended phase; otherwise the checks below would
    // cover a different situation.
    ASSERT_EQ(phase, c.phase) << c.name;
    EXPECT_FALSE(KolvarTestAccess::ReconnectorOf(r.k).Active()) << c.name;
    const std::size_t operations = r.host.socket->operations.size();
    const std::size_t events = r.host.events.size();
    const int ticks = r.host.timer->ticks;
    r.host.RunFor(10);
    // A single comparison for both outcomes: the tick count must grow where polling goes on and
    // stand still where the loop was stopped.
    EXPECT_EQ(r.host.timer->ticks > ticks, c.polls_after) << c.name;
    const std::vector<int16_t> later(r.host.events.begin() + events,
                                     r.host.events.end());
    auto count = [&](int16_t code) {
      return std::count(later.begin(), later.end(), code);
    };
    EXPECT_EQ(count(kEventReconnecting) + count(kEventReconnected), 0)
        << c.name;
    // Polls on the closed link keep failing, and each failure is reported again as a reply timeout
    // and a closed link. A stopped loop reports nothing.
    if (c.polls_after) {
      EXPECT_GT(count(kEventReplyTimeout), 0) << c.name;
      EXPECT_GT(count(kEventLinkClosed), 0) << c.name;
    } else {
      EXPECT_TRUE(later.empty()) << c.name;
    }
    // Polling alone does not connect the socket, so a new operation here could only come from an
    // attempt still alive.
    EXPECT_EQ(r.host.socket->operations.size(), operations)
        << c.name << ": no connection attempted";
    EXPECT_EQ(r.k.ConnectStatus(), 0) << c.name;
  }
}

// The host's own ScaleOpen of a link that is open already fails to the
// host, with the reason, when its probe fails: neither a third failed reply
// in a row nor a device lost during that probe starts a reconnection.
TEST(ReopeningAnOpenLink, AFailedProbeIsTheCallersFailureOnly) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> fault;
    std::vector<int16_t> events;
  };
  const std::vector<Case> cases = {
      {"ThirdFailedReply",
       [](Rig& r) {
         // With two failures already counted, the failed probe is the third, the one that closes
         // the link and would otherwise start a reconnection.
         KolvarTestAccess::ExchangeOf(r.k).set_failed_replies(2);
         r.scale.silent = true;
       },
       {kEventReplyTimeout, kEventLinkClosed}},
      {"DeviceLostDuringTheProbe",
       [](Rig& r) {
         r.scale.silent = true;
         // Schedules the loss a few passes ahead, so that it falls inside the wait of the Open
         // call below; the check in the callback confirms this.
         r.host.OnPass(r.host.Passes() + 3, [&r] {
           ASSERT_TRUE(KolvarTestAccess::ExchangeOf(r.k).Collecting());
           r.host.serial->Lose();
         });
       },
       {kEventSerialError, kEventLinkClosed}},
  };
  for (const Case& c : cases) {
    Rig r;
    r.k.SetOpMode(kvSyncStdReso);
    r.k.SetAutoReconnect(true);
    ASSERT_EQ(r.Open(), 1) << c.name;
    r.host.events.clear();
    c.fault(r);
    EXPECT_EQ(r.Open(), 0) << c.name;
    EXPECT_EQ(r.k.ConnectStatus(), 0) << c.name;
    // The complete list, so a reconnecting event after the closed link would fail the comparison.
    EXPECT_EQ(r.host.events, c.events) << c.name;
    const Failure& why = Kolvar::Impl::Of(r.k).link_error_;
    // The failure is read from the implementation because its stage is compared too. kProbe marks
    // it as belonging to the opening's status request, even when the device was lost meanwhile.
    EXPECT_EQ(why.stage, Failure::Stage::kProbe) << c.name;
    EXPECT_NE(why.reason.find("status request"), std::string::npos)
        << c.name << ": " << why.reason;
    EXPECT_FALSE(KolvarTestAccess::ReconnectorOf(r.k).Active()) << c.name;

    const std::size_t operations = r.host.serial->operations.size();
    // The scale answers again, so an attempt started behind the caller's back would succeed and be
    // visible in the events or the operations.
    r.scale.silent = false;
    r.host.RunFor(40);
    EXPECT_EQ(r.host.events, c.events) << c.name << ": nothing behind it";
    EXPECT_EQ(r.host.serial->operations.size(), operations) << c.name;
    EXPECT_FALSE(r.host.serial->PortOpen()) << c.name;
    EXPECT_EQ(r.k.ConnectStatus(), 0) << c.name;
  }
}

// An exception from the application's event handler during an attempt is
// the application's: it reaches the host's loop, as one from a handler
// during a tick does; the link error stays the link's, and the attempts go
// on.
TEST(ReconnectionAndTheHandler, ItsExceptionPassesOutAndIsNoLinkError) {
  struct Case {
    const char* name;
    int16_t throw_on;
    bool refuse_open;  // the attempt fails to open the port
    int32_t number;    // the link error afterwards
    const char* text;  // a part of it
  };
  // Each case throws at a later point of an attempt: after the port was refused, at the probe's
  // status reply before the link counts as restored, and after success. The link error is the
  // attempt's, still the loss, and already cleared.
  const std::vector<Case> cases = {
      {"AttemptFailed", kEventReconnecting, true,
       error_number::kPortUnavailable, "not available"},
      {"ProbeAnswered", kEventStatus, false, error_number::kPortUnavailable,
       "was removed"},
      {"Reconnected", kEventReconnected, false, 0, ""},
  };
  for (const Case& c : cases) {
    Rig r;
    r.k.SetAutoReconnect(true);
    // Makes the answer to the probe raise kEventStatus, which the second case needs for its throw.
    r.k.SetStatusNotification(kvEveryStatus);
    ASSERT_EQ(r.Open(), 1) << c.name;
    r.host.serial->refuse_open = c.refuse_open;
    r.host.serial->Lose("The device was removed");
    // Counted after the loss, which raises a reconnecting event of its own. The throwing handler
    // is installed later for the same reason, so it first meets an event of the attempt.
    const std::size_t events = r.host.events.size();
    bool fails = true;
    r.host.on_scale_comm = [&](Kolvar& k) {
      if (fails && k.ScaleCommEvent() == c.throw_on) {
        throw std::runtime_error("the application's own fault");
      }
    };
    // The attempt is due after 1 s, so the exception ends this run early.
    EXPECT_THROW(r.host.RunFor(1.5), std::runtime_error) << c.name;
    fails = false;
    EXPECT_EQ(r.k.LinkErrorNumber(), c.number) << c.name;
    EXPECT_NE(r.k.LinkErrorText().find(c.text), std::string::npos)
        << c.name << ": " << r.k.LinkErrorText();
    // The handler's message must not have been taken for the reason why the link failed.
    EXPECT_EQ(r.k.LinkErrorText().find("application"), std::string::npos)
        << c.name;
    const std::vector<int16_t> later(r.host.events.begin() + events,
                                     r.host.events.end());
    EXPECT_EQ(std::count(later.begin(), later.end(), c.throw_on), 1)
        << c.name << ": raised once";

    r.host.serial->refuse_open = false;
    // Where the first attempt failed, the next pause is 2 s, so 5 s leaves room for the attempt
    // that succeeds.
    r.host.RunFor(5);
    EXPECT_EQ(r.k.ConnectStatus(), 1) << c.name;
    EXPECT_FALSE(KolvarTestAccess::ReconnectorOf(r.k).Active()) << c.name;
    EXPECT_EQ(r.host.events.back(), kEventReconnected) << c.name;
  }
}

TEST_F(Reconnection, AfterTheThirdFailedReply) {
  rig.k.SetCommType(kvTCPClient);
  ASSERT_EQ(rig.Open(), 1);
  rig.scale.silent = true;
  rig.host.seconds_per_pass = 0.01;
  rig.host.RunFor(10);
  // Three reply timeouts, 4, then the closed link, 3, and the start of the reconnection, 6.
  // Nothing more follows within these 10 s.
  EXPECT_EQ(EventsFrom(rig.host.events, kEventReplyTimeout),
            (std::vector<int16_t>{4, 4, 4, 3, 6}));
  rig.scale.silent = false;
  rig.host.RunFor(2);
  EXPECT_EQ(rig.host.events.back(), kEventReconnected);
  EXPECT_EQ(rig.k.ConnectStatus(), 1);
  EXPECT_EQ(rig.host.socket->State(), Socket::kConnected);
}

// A command that waited for a poll whose failure closed the link does not
// talk to the closed link, and leaves the reconnection alone.
TEST_F(Reconnection, ACommandThatWaitedForTheClosingPollFailsAtOnce) {
  rig.k.SetCommType(kvTCPClient);
  ASSERT_EQ(rig.Open(), 1);
  rig.scale.silent = true;
  // The poll that starts next is then the third failure, and its timeout closes the link while the
  // command is waiting behind it.
  KolvarTestAccess::ExchangeOf(rig.k).set_failed_replies(2);
  bool ok = true;
  double asked_at = 0, answered_at = 0;
  // Calls the command from inside the host's loop while a poll is collecting, so the poll can
  // finish only through the passes that the command itself makes.
  rig.host.After(0.5, [&] {
    ASSERT_TRUE(KolvarTestAccess::ExchangeOf(rig.k).Collecting());
    asked_at = rig.host.Now();
    float wt = 0;
    ok = rig.k.GetStdWt(wt);
    answered_at = rig.host.Now();
  });
  rig.host.RunFor(3.5);
  EXPECT_FALSE(ok);
  EXPECT_LT(answered_at - asked_at, 3.0) << "no wait of its own";
  EXPECT_TRUE(KolvarTestAccess::ReconnectorOf(rig.k).Active());
  // Only one timeout, the poll's. A second 4 would mean that the command had sent a request of its
  // own and waited for it.
  EXPECT_EQ(EventsFrom(rig.host.events, kEventReplyTimeout),
            (std::vector<int16_t>{4, 3, 6}));
  rig.scale.silent = false;
  rig.host.RunFor(1.5);
  EXPECT_EQ(rig.host.events.back(), kEventReconnected);
}

TEST_F(Reconnection, WithoutItTheThirdFailedReplyClosesAndPollingGoesOn) {
  rig.k.SetAutoReconnect(false);
  rig.k.SetCommType(kvTCPClient);
  ASSERT_EQ(rig.Open(), 1);
  rig.scale.silent = true;
  rig.host.seconds_per_pass = 0.01;
  rig.host.RunFor(10);
  // After the close, a single further failure is followed by 3 at once, without three new
  // failures, because polling goes on against the closed link.
  EXPECT_EQ(EventsFrom(rig.host.events, kEventReplyTimeout),
            (std::vector<int16_t>{4, 4, 4, 3, 4, 3}))
      << "as the classic control does";
}

// A TCP scale that restarts closes its end; the client connects again.
TEST_F(Reconnection, ATcpClientConnectsAgainAfterThePeerClosed) {
  rig.k.SetCommType(kvTCPClient);
  ASSERT_EQ(rig.Open(), 1);
  rig.host.RunFor(0.5);
  rig.host.events.clear();
  rig.host.socket->refuse_connections = true;
  rig.host.socket->PeerCloses();
  // The peer's close gives no serial error and no timeout, just the closed link and the start of
  // the reconnection.
  EXPECT_EQ(rig.host.events, (std::vector<int16_t>{3, 6}));
  EXPECT_NE(rig.k.LinkErrorText().find("closed the connection"),
            std::string::npos);
  rig.host.RunFor(1.5);
  // The attempt after 1 s is refused. The socket's own number, 10061, is raised as an event, and
  // then 6 announces the next pause.
  EXPECT_EQ(rig.host.events, (std::vector<int16_t>{3, 6, 10061, 6}));
  EXPECT_EQ(rig.k.LinkErrorNumber(), 10061);
  rig.host.socket->refuse_connections = false;
  // The second attempt is due 3 s after the close, and the runs add up to 4 s.
  rig.host.RunFor(2.5);
  EXPECT_EQ(rig.host.events.back(), kEventReconnected);
  EXPECT_EQ(rig.k.ConnectStatus(), 1);
  const int weights_before = weights;
  rig.host.RunFor(0.5);
  EXPECT_GT(weights, weights_before);
}

// With AutoReconnect off, the peer's close raises no event and ConnectStatus stays 1, though the
// connection has gone. A change that closes the link here would alter what existing hosts see.
TEST_F(Reconnection,
       WithoutItAPeerThatClosedIsLeftAsTheClassicControlLeavesIt) {
  rig.k.SetAutoReconnect(false);
  rig.k.SetCommType(kvTCPClient);
  ASSERT_EQ(rig.Open(), 1);
  rig.host.events.clear();
  rig.host.socket->PeerCloses();
  EXPECT_TRUE(rig.host.events.empty());
  EXPECT_EQ(rig.k.ConnectStatus(), 1);
}

TEST_F(Reconnection, AConnectionThatNeverCompletesIsAFailedAttempt) {
  rig.k.SetCommType(kvTCPClient);
  ASSERT_EQ(rig.Open(), 1);
  // Set only after the first opening, so that one succeeds and just the reconnection is left
  // without an answer.
  rig.host.socket->accept_after = -1;
  rig.host.socket->PeerCloses();
  // 1 s of pause and then the connection limit of 1 s: the attempt is given up 2 s after the loss,
  // just inside this run, and raises the second 6.
  rig.host.RunFor(2.05);
  EXPECT_EQ(rig.host.events, (std::vector<int16_t>{3, 6, 6}));
  EXPECT_EQ(rig.k.LinkErrorNumber(), error_number::kTimedOut);
  // The unfinished connection must be closed, since the next attempt has to start from a closed
  // socket.
  EXPECT_EQ(rig.host.socket->State(), Socket::kClosed);
}

// A scale that connects to us restarts: the server listens again and takes
// it back.
TEST_F(Reconnection, ATcpServerListensAgainForTheScale) {
  rig.k.SetCommType(kvTCPServer);
  // Scheduled before Open because a server's opening waits in the host's loop until a scale
  // connects.
  rig.host.After(0.7, [&] { rig.host.socket->RequestConnection(11); });
  ASSERT_EQ(rig.Open(), 1);
  rig.host.events.clear();
  rig.host.socket->PeerCloses();
  EXPECT_EQ(rig.host.events, (std::vector<int16_t>{3, 6}));
  // The pause of 1 s is over, and the attempt now listens without blocking the host, so a command
  // can be tried meanwhile.
  rig.host.RunFor(1.2);
  EXPECT_EQ(rig.host.socket->State(), Socket::kListening);
  float wt = 0;
  EXPECT_FALSE(rig.k.GetStdWt(wt)) << "fails at once while listening";
  rig.host.After(3, [&] { rig.host.socket->RequestConnection(12); });
  rig.host.RunFor(3.1);
  EXPECT_EQ(rig.host.events.back(), kEventReconnected);
  EXPECT_EQ(rig.k.ConnectStatus(), 1);
  // The request accepted is the new one, 12, and not the 11 of the first connection.
  EXPECT_EQ(rig.host.socket->operations.back(), "accept 12");

  // AbortListen ends a reconnection's listening.
  rig.host.socket->PeerCloses();
  rig.host.RunFor(1.2);
  ASSERT_EQ(rig.host.socket->State(), Socket::kListening);
  rig.k.AbortListen();
  EXPECT_EQ(rig.host.socket->State(), Socket::kClosed);
  EXPECT_FALSE(KolvarTestAccess::ReconnectorOf(rig.k).Active());
  // No opening of the host's own was waiting here, so the flag must not stay set after the
  // listening has ended.
  EXPECT_EQ(KolvarTestAccess::AbortListenFlag(rig.k), kFalse);
}

TEST(ReconnectionOnTheScaleLayer, ACommandFailsWithTheReason) {
  testing::FakeHost host;
  Scale scale(host);
  testing::ScriptedScale scripted;
  // The scale answers only status requests, which is enough for the probe of an opening and for
  // GetStatus at the end.
  scripted.replies = {{'S', testing::StatusReply("00")}};
  scripted.Attach(host, *host.serial);
  scale.UseSerial(1);
  scale.control().SetAutoReconnect(true);
  ASSERT_TRUE(scale.Open());
  std::vector<std::string> names;
  // Installed after Open, so the names start with the loss.
  scale.SetOnEvent(
      [&](Scale&, const Scale::Event& e) { names.push_back(e.Name()); });
  host.serial->refuse_open = true;
  host.serial->Lose("The serial port 1 (/dev/ttyUSB0) was removed");
  EXPECT_EQ(names, (std::vector<std::string>{"serial-error", "closed",
                                             "reconnecting"}));
  const Result<Reading> reading = scale.Weigh();
  ASSERT_FALSE(reading);
  // The two failures differ on purpose: the command reports a reconnection under way and repeats
  // the reason for the loss, while LinkError below keeps the number of the loss itself.
  EXPECT_EQ(reading.failure().number, kEventReconnecting);
  EXPECT_NE(reading.failure().reason.find("was removed"), std::string::npos)
      << reading.failure().reason;
  EXPECT_EQ(scale.LinkError().number, error_number::kPortUnavailable);
  host.serial->refuse_open = false;
  host.RunFor(1.1);
  EXPECT_EQ(names.back(), "reconnected");
  EXPECT_TRUE(scale.IsOpen());
  EXPECT_TRUE(scale.GetStatus()) << "the link works again";
}

TEST(ReconnectionOnTheScaleLayer, AnExceptionFromTheCallbackPassesOut) {
  testing::FakeHost host;
  Scale scale(host);
  testing::ScriptedScale scripted;
  scripted.replies = {{'S', testing::StatusReply("00")}};
  scripted.Attach(host, *host.serial);
  scale.UseSerial(1);
  scale.SetAutoReconnect(true);
  ASSERT_TRUE(scale.Open());
  host.serial->refuse_open = true;
  host.serial->Lose("The serial port 1 (/dev/ttyUSB0) was removed");
  bool fails = true;
  // Installed after the loss, so the reconnecting event raised by the loss does not throw. The
  // first to do so follows the refused attempt 1 s later.
  scale.SetOnEvent([&](Scale&, const Scale::Event& e) {
    if (fails && e.code == kEventReconnecting) {
      throw std::runtime_error("the application's own fault");
    }
  });
  EXPECT_THROW(host.RunFor(1.5), std::runtime_error);
  fails = false;
  EXPECT_EQ(scale.LinkError().number, error_number::kPortUnavailable);
  // The reason is now that of the refused attempt: neither the text of the loss nor the callback's
  // exception.
  EXPECT_NE(scale.LinkError().reason.find("not available"), std::string::npos)
      << scale.LinkError().reason;
  host.serial->refuse_open = false;
  // The throw did not stop the attempts: the next comes after the doubled pause of 2 s, which fits
  // into this run.
  host.RunFor(2.5);
  EXPECT_TRUE(scale.IsOpen());
}

}  // namespace
}  // namespace kolvar
