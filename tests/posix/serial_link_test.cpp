// A real control on the POSIX host talking to a scripted scale over a
// pseudo-terminal, and the termios serial component on its own.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "posix/scripted_peer.h"
#include "support/open_close.h"

namespace kolvar::testing {
namespace {

// Finds the code at whatever position, which suits checks that an event came or stayed away among
// others.
bool Has(const std::vector<int16_t>& events, int16_t code) {
  return std::find(events.begin(), events.end(), code) != events.end();
}

struct SerialRig {
  // The control is told port number 3, and the host maps that number to the current
  // pseudo-terminal. Attach can therefore swap the device without touching the control's settings.
  SerialRig() : k(host) {
    host.SetOnScaleComm(
        [this](Kolvar& c) { events.push_back(c.ScaleCommEvent()); });
    k.InitProperties();
    Attach(OpenPty());
    k.SetCommType(kvRS232);
    k.SetCommPort(3);
  }
  // A new device behind port 3, the old one gone.
  void Attach(std::unique_ptr<PtyPair> next) {
    // The old peer closes its master first. Replacing the pair then closes the old slave_keeper,
    // so the former device is wholly gone before the new peer starts.
    peer.reset();
    pty = std::move(next);
    // The peer becomes the sole owner of the master; the -1 left behind keeps ~PtyPair from
    // closing it as well.
    peer = std::make_unique<ScriptedPeer>(host, std::exchange(pty->master, -1));
    host.MapSerialPort(3, pty->slave_path);
  }
  int16_t Open() { return testing::OpenLink(k); }
  int16_t Close() { return testing::CloseLink(k); }

  PosixHost host;
  std::unique_ptr<PtyPair> pty;
  std::unique_ptr<ScriptedPeer> peer;
  Kolvar k;
  std::vector<int16_t> events;
};

TEST(SerialLink, OpensProbesAndWeighs) {
  SerialRig r;
  ASSERT_EQ(r.Open(), 1);
  // Opening sends a single S as its probe. The log keeps growing, so "SW" below means that the
  // weighing added exactly one command.
  EXPECT_EQ(r.peer->commands, "S");
  EXPECT_GE(r.k.CommID(), 0);
  float wt = 0;
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, 12.34f);
  EXPECT_EQ(r.k.WtUnits(), kvPounds);
  EXPECT_EQ(r.peer->commands, "SW");
  EXPECT_EQ(r.Close(), 0);
  EXPECT_EQ(r.k.CommID(), -1);
}

TEST(SerialLink, OpensWithParityOnAPseudoTerminal) {
  // The pseudo-terminal reads back CS8 without parity; opening must not care.
  SerialRig r;
  r.k.SetSettings("9600,E,7,1");
  ASSERT_EQ(r.Open(), 1);
  EXPECT_EQ(r.k.Settings(), "9600,E,7,1");
}

TEST(SerialLink, PollsInSyncModeAndRaisesWeightEvents) {
  SerialRig r;
  r.k.SetWtNotification(kvEveryWeight);
  r.k.SetOpMode(kvSyncStdReso);
  ASSERT_EQ(r.Open(), 1);
  EXPECT_TRUE(RunUntil(r.host, [&] {
    // Code 1 is the weight event. Counting W commands as well shows that the weights come from
    // repeated requests to the scale.
    return std::count(r.events.begin(), r.events.end(), 1) >= 3;
  }));
  EXPECT_GE(std::count(r.peer->commands.begin(), r.peer->commands.end(), 'W'),
            3);
  EXPECT_FLOAT_EQ(r.k.Wt(), 12.34f);
  r.Close();
}

// OnComm reaches the application outside the port's own read handling, so
// a command sent from the handler can read its reply from the same port.
TEST(SerialLink, ACommandFromALineErrorEventGetsItsReply) {
  SerialRig r;
  ASSERT_EQ(r.Open(), 1);
  bool asked = false, ok = false;
  float wt = 0;
  r.host.SetOnScaleComm([&](Kolvar& c) {
    r.events.push_back(c.ScaleCommEvent());
    // The flag is set before the waiting loop, because DoEvents there can deliver further events
    // to this same handler and must not start a second command.
    if (c.ScaleCommEvent() == 5 && !asked) {
      asked = true;
      // Let the rest of the flood arrive (the command then discards it).
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      while (std::chrono::steady_clock::now() < until) r.host.DoEvents();
      ok = c.GetStdWt(wt);
    }
  });
  // 40000 bytes do not fit the 32767 the receive buffer holds. The component's 1008 reaches the
  // application as event 5.
  r.peer->Write(std::string(40000, 'x'));  // overflows: CommEvent 1008
  EXPECT_TRUE(RunUntil(r.host, [&] { return asked; }));
  EXPECT_TRUE(ok);
  EXPECT_FLOAT_EQ(wt, 12.34f);
  EXPECT_FALSE(Has(r.events, 4)) << "no time-out";
}

TEST(SerialLink, JoinsAReplySplitAcrossWrites) {
  SerialRig r;
  // Set before Open, so the probe's reply is split too. The 17-byte weight reply comes as five
  // pieces of 3 bytes and one of 2.
  r.peer->piece_size = 3;
  ASSERT_EQ(r.Open(), 1);
  float wt = 0;
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, 12.34f);
}

TEST(SerialLink, DeviceRemovedMidReplyEndsTheRequestAndANewDeviceWorks) {
  SerialRig r;
  ASSERT_EQ(r.Open(), 1);
  r.peer->close_on = 'W';
  // Five bytes are "\n  12", so the control has part of a weight in hand when the line goes.
  r.peer->close_after = 5;
  // Starts at -1 so that the 0 checked below proves the failed call cleared it.
  float wt = -1;
  EXPECT_FALSE(r.k.GetStdWt(wt));
  EXPECT_EQ(wt, 0.0f);
  // Ended by the link's event at once, not by the reply time-out.
  EXPECT_TRUE(Has(r.events, 5));
  EXPECT_FALSE(Has(r.events, 4));
  // Writing to the gone device fails the send; nothing hangs.
  EXPECT_FALSE(r.k.GetStdWt(wt));

  // The new terminal takes over port number 3, and Open works although the test has not closed the
  // broken link itself.
  r.Attach(OpenPty());
  ASSERT_EQ(r.Open(), 1);
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, 12.34f);
}

TEST(SerialLink, PortClosedMidCollectionEndsTheRequestAndTheNextWorks) {
  SerialRig r;
  ASSERT_EQ(r.Open(), 1);
  r.peer->silent = true;
  // The peer stays silent, so the weight request is still waiting when this fires after 10 ms and
  // closes the port from inside the request's own loop.
  r.host.StartTimer(0.01, [&] { r.Close(); });
  float wt = -1;
  try {
    // Both endings are accepted: a false return, or the port-not-open error raised to the caller.
    // Either way the port must be closed afterwards.
    EXPECT_FALSE(r.k.GetStdWt(wt));
  } catch (const ComponentError& e) {
    EXPECT_EQ(e.number(), error_number::kPortNotOpen) << e.what();
  }
  EXPECT_EQ(r.k.CommID(), -1);

  r.peer->silent = false;
  ASSERT_EQ(r.Open(), 1) << r.peer->commands << " events " << r.events.size();
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, 12.34f);
}

TEST(SerialLink, LineLostWhileIdleRaisesEventFive) {
  SerialRig r;
  ASSERT_EQ(r.Open(), 1);
  // No command is pending and no polling runs, so the loop itself has to notice the loss.
  r.peer->CloseNow();
  EXPECT_TRUE(RunUntil(r.host, [&] { return Has(r.events, 5); }));
}

TEST(SerialLink, RefusedSettingsLeaveTheOldOnes) {
  SerialRig r;
  // A valid value other than the one being refused, so the last check can tell kept settings from
  // half-applied ones.
  r.k.SetSettings("19200,N,8,1");
  try {
    r.k.SetSettings("9600,X,8,1");
    ADD_FAILURE() << "accepted";
  } catch (const ComponentError& e) {
    EXPECT_EQ(e.number(), error_number::kInvalidPropertyValue);
    EXPECT_NE(std::string(e.what()).find("9600,X,8,1"), std::string::npos);
  }
  EXPECT_EQ(r.k.Settings(), "19200,N,8,1");
}

// The component on its own.
struct PortRig {
  // The members are built in declaration order, so the host exists before it creates the port. The
  // peer takes the master in the body, once the pair is there.
  PortRig() : pty(OpenPty()), port(host.CreateSerialPort()) {
    peer = std::make_unique<ScriptedPeer>(host, std::exchange(pty->master, -1));
    host.MapSerialPort(2, pty->slave_path);
    port->SetCommPort(2);
    port->SetOnComm([this] { events.push_back(port->CommEvent()); });
  }
  PosixHost host;
  std::unique_ptr<PtyPair> pty;
  std::unique_ptr<ScriptedPeer> peer;
  std::unique_ptr<SerialPort> port;
  std::vector<int16_t> events;
};

// Turns the outcome of an opening into a number, with 0 for success, and passes the message out. A
// failed opening must also leave the port closed.
int32_t OpenError(SerialPort& port, std::string& text) {
  try {
    port.SetPortOpen(true);
  } catch (const ComponentError& e) {
    text = e.what();
    EXPECT_FALSE(port.PortOpen());
    return e.number();
  }
  return 0;
}

TEST(SerialComponent, OpenFailuresNameTheDeviceAndTheReason) {
  PortRig r;
  std::string text;
  r.host.MapSerialPort(7, "/dev/kolvar-no-such-device");
  r.port->SetCommPort(7);
  EXPECT_EQ(OpenError(*r.port, text), error_number::kInvalidPortNumber);
  EXPECT_NE(text.find("/dev/kolvar-no-such-device"), std::string::npos) << text;

  // This device exists and opens but is no terminal, which must give a different error from a
  // missing path.
  r.host.MapSerialPort(7, "/dev/null");
  EXPECT_EQ(OpenError(*r.port, text), error_number::kPortUnavailable);
  EXPECT_NE(text.find("not a serial device"), std::string::npos) << text;

  r.port->SetCommPort(2);
  r.port->SetPortOpen(true);
  // A second component in the same process is refused too, so the lock works between ports and not
  // just between programs.
  auto second = r.host.CreateSerialPort();
  second->SetCommPort(2);
  EXPECT_EQ(OpenError(*second, text), error_number::kPortAlreadyOpen);
  EXPECT_NE(text.find("in use"), std::string::npos) << text;
  EXPECT_THROW(r.port->SetPortOpen(true), ComponentError);
  // A new number while open is for the next opening.
  r.port->SetCommPort(1);
  EXPECT_TRUE(r.port->PortOpen());
  EXPECT_EQ(r.port->CommPort(), 1);
  r.port->SetCommPort(2);

  // Once the first lets go, the port is free again.
  r.port->SetPortOpen(false);
  // The second port was refused earlier, and this shows that the failed attempt did not leave it
  // unusable.
  EXPECT_NO_THROW(second->SetPortOpen(true));
}

TEST(SerialComponent, CommIdIsTheDescriptorAndReadOnly) {
  PortRig r;
  EXPECT_EQ(r.port->CommID(), -1);
  r.port->SetPortOpen(true);
  EXPECT_GE(r.port->CommID(), 0);
  try {
    r.port->SetCommID(5);
    ADD_FAILURE() << "accepted";
  } catch (const ComponentError& e) {
    EXPECT_EQ(e.number(), error_number::kPropertyReadOnly);
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos);
  }
  r.port->SetPortOpen(false);
  EXPECT_EQ(r.port->CommID(), -1);
}

TEST(SerialComponent, BytesArriveWhileIdleAndEveryByteValuePasses) {
  PortRig r;
  r.port->SetPortOpen(true);
  const std::string all_values = [] {
    std::string s;
    // The run includes 0x00 and 0xFF, the bytes that error marks are made of, so a decoder that
    // confused data with marks would lose or change some.
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }();
  r.peer->Write(all_values);
  EXPECT_TRUE(RunUntil(r.host, [&] { return r.port->InBufferCount() >= 256; }));
  // A length of 10 takes the first ten bytes and 0 takes the rest, 246 here; joined they must
  // equal what was sent.
  r.port->SetInputLen(10);
  const std::string first = r.port->Input();
  r.port->SetInputLen(0);
  EXPECT_EQ(first + r.port->Input(), all_values);
  EXPECT_TRUE(r.events.empty());
}

TEST(SerialComponent, DiscardsInputAndSendsOutput) {
  PortRig r;
  r.port->SetPortOpen(true);
  // Without a reply from the peer, nothing refills the buffer after it is emptied.
  r.peer->silent = true;
  r.peer->Write("stale");
  EXPECT_TRUE(RunUntil(r.host, [&] { return r.port->InBufferCount() == 5; }));
  // Setting the count to 0 discards the five stale bytes that have already arrived.
  r.port->SetInBufferCount(0);
  EXPECT_EQ(r.port->InBufferCount(), 0);
  r.port->SetOutput("Z\r");
  EXPECT_TRUE(RunUntil(r.host, [&] { return r.peer->commands == "Z"; }));
}

TEST(SerialComponent, ReceiveBufferOverflowIsEvent1008) {
  PortRig r;
  r.port->SetPortOpen(true);
  r.peer->Write(std::string(40000, 'x'));
  EXPECT_TRUE(RunUntil(r.host, [&] { return Has(r.events, 1008); }));
  // The buffer stays full at 32767 after the overflow: the earlier bytes are kept and not thrown
  // away with the excess.
  EXPECT_EQ(r.port->InBufferCount(), 32767);
}

// A path that leads to another device than at the port's last opening of
// it is told to the host, with both devices' names; the same device again,
// or another path, is not.
TEST(SerialComponent, APathLeadingToAnotherDeviceIsTold) {
  namespace fs = std::filesystem;
  const auto first = OpenPty();
  const auto second = OpenPty();
  const fs::path link = fs::path(::testing::TempDir()) /
                        ("kolvar-device-" + std::to_string(getpid()));
  fs::remove(link);
  fs::create_symlink(first->slave_path, link);
  PosixHost host;
  std::vector<SerialDeviceChange> told;
  host.SetOnSerialDeviceChanged(
      [&](const SerialDeviceChange& change) { told.push_back(change); });
  const auto port = host.CreateSerialPort();
  port->SetDevicePath(link.string());
  const auto reopen = [&] {
    port->SetPortOpen(false);
    port->SetPortOpen(true);
    // The change comes from a posted call.
    host.DoEvents();
  };
  port->SetPortOpen(true);
  reopen();
  EXPECT_TRUE(told.empty()) << "the same device";

  const fs::path repointed = link.string() + ".new";
  fs::create_symlink(second->slave_path, repointed);
  fs::rename(repointed, link);
  reopen();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].path, link.string());
  EXPECT_EQ(told[0].was, first->slave_path);
  EXPECT_EQ(told[0].now, second->slave_path);
  reopen();
  EXPECT_EQ(told.size(), 1u) << "said once";

  port->SetDevicePath(first->slave_path);
  reopen();
  EXPECT_EQ(told.size(), 1u) << "another path has no earlier device";
  port->SetPortOpen(false);
  fs::remove(link);
}

// A pseudo-terminal that ended and whose number another program's terminal
// took is another device under the same name: the port says so when the
// same path opens it.
TEST(SerialComponent, ATerminalNumberTakenAgainIsAnotherDevice) {
  auto first = OpenPty();
  const std::string name = first->slave_path;
  PosixHost host;
  std::vector<SerialDeviceChange> told;
  host.SetOnSerialDeviceChanged(
      [&](const SerialDeviceChange& change) { told.push_back(change); });
  const auto port = host.CreateSerialPort();
  port->SetDevicePath(name);
  port->SetPortOpen(true);
  port->SetPortOpen(false);
  first.reset();
  // As a watch that opens again finds no terminal there for a while.
  EXPECT_THROW(port->SetPortOpen(true), ComponentError);
  // The lowest free number comes first; another process may take it in
  // between, and the ones this test made on the way are kept until the end.
  std::vector<std::unique_ptr<PtyPair>> others;
  std::unique_ptr<PtyPair> again;
  for (int attempt = 0; attempt < 8 && !again; ++attempt) {
    auto pty = OpenPty();
    if (pty->slave_path == name) {
      again = std::move(pty);
    } else {
      others.push_back(std::move(pty));
    }
  }
  if (!again) GTEST_SKIP() << name << " was taken by another program";
  port->SetPortOpen(true);
  host.DoEvents();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].path, name);
  EXPECT_EQ(told[0].was, name);
  EXPECT_EQ(told[0].now, name);
  port->SetPortOpen(false);
}

}  // namespace
}  // namespace kolvar::testing
