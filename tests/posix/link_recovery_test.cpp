// Links that fail in the field, on the real components: a pseudo-terminal
// hung up, a device that comes back under its link name, a TCP scale that
// restarts, and the link error the control keeps for each.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/automation.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "posix/scripted_peer.h"

namespace kolvar::testing {
namespace {

namespace fs = std::filesystem;

// The code is looked up in the whole recorded list, so a test using this cares that an event came,
// not when. Tests that care about order compare the complete vector.
bool Has(const std::vector<int16_t>& events, int16_t code) {
  return std::find(events.begin(), events.end(), code) != events.end();
}

long Count(const std::vector<int16_t>& events, int16_t code) {
  return std::count(events.begin(), events.end(), code);
}

// A scale behind a pseudo-terminal that the control opens by a symbolic
// link, as a USB adapter is opened by its /dev/serial/by-id/ name.
struct LinkedSerialRig {
  // The handler keeps the full event order in events and counts weights apart, so a test can clear
  // events and still measure polling progress. Plug has to run before the first opening, because
  // the control is given the link name and the name must lead to a device by then.
  LinkedSerialRig() : k(host) {
    host.SetOnScaleComm([this](Kolvar& c) {
      events.push_back(c.ScaleCommEvent());
      if (c.ScaleCommEvent() == kEventWeight) ++weights;
    });
    k.InitProperties();
    // The process id in the directory name keeps test processes that run at the same time from
    // replacing each other's link.
    dir = fs::path(::testing::TempDir()) /
          ("kolvar-link-" + std::to_string(getpid()));
    fs::create_directories(dir);
    link = dir / "scale";
    Plug();
    k.SetCommType(kvRS232);
    k.SetDevicePath(link.string());
    k.SetWtNotification(kvEveryWeight);
    k.SetOpMode(kvSyncStdReso);
    k.SetSyncRate(kvSync10PerSec);
  }
  // The peer lets go of the terminal before its name is removed. The error_code form of remove_all
  // reports a failure instead of throwing out of a destructor.
  ~LinkedSerialRig() {
    peer.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // A new device appears under the link name.
  void Plug() {
    // Assigning the new pair destroys the previous one and closes its slave_keeper; its master is
    // already -1 because the earlier peer took it.
    pty = OpenPty();
    // The exchange hands the descriptor over and leaves -1 behind, so ~PtyPair does not close a
    // number that the peer owns.
    peer = std::make_unique<ScriptedPeer>(host, std::exchange(pty->master, -1));
    std::error_code ignored;
    // On the first call there is no link and the removal does nothing. On later calls a leftover
    // name would make create_symlink throw.
    fs::remove(link, ignored);
    fs::create_symlink(pty->slave_path, link);
  }
  // The device goes, and its name with it.
  void Unplug() {
    // Closing the master hangs up the slave side that the control has open; removing the link
    // afterwards makes the next opening fail by name as well.
    peer->CloseNow();
    fs::remove(link);
  }
  int16_t Open() {
    int16_t open = kTrue;
    return k.ScaleOpen(open);
  }

  // Declared first and so destroyed last: the peer's destructor still calls the host to remove its
  // watch.
  PosixHost host;
  fs::path dir;
  fs::path link;
  std::unique_ptr<PtyPair> pty;
  std::unique_ptr<ScriptedPeer> peer;
  Kolvar k;
  std::vector<int16_t> events;
  int weights = 0;
};

TEST(HungUpLine, ClosesTheLinkAndSaysWhy) {
  LinkedSerialRig r;
  ASSERT_EQ(r.Open(), 1);
  // Three weights show that polling is in full swing. The list is cleared next, so the exact
  // comparison below holds nothing but the events of the hang-up.
  ASSERT_TRUE(RunUntil(r.host, [&] { return r.weights >= 3; }));
  r.events.clear();
  r.peer->CloseNow();  // the far end hangs up in the middle of polling
  ASSERT_TRUE(
      RunUntil(r.host, [&] { return Has(r.events, kEventLinkClosed); }));
  // The line event 5 comes first and the closed link 3 after it. Comparing the whole vector also
  // proves that no reply time-out, code 4, came between them.
  EXPECT_EQ(r.events, (std::vector<int16_t>{5, 3}));
  EXPECT_EQ(r.k.ConnectStatus(), 0);
  EXPECT_EQ(r.k.CommID(), -1) << "the port is closed";
  EXPECT_EQ(r.k.LinkErrorNumber(), error_number::kPortUnavailable);
  const std::string why = r.k.LinkErrorText();
  EXPECT_NE(why.find("removed or hung up"), std::string::npos) << why;
  // The text has to show the name the user configured, the symbolic link, not the terminal path it
  // resolves to.
  EXPECT_NE(why.find(r.link.string()), std::string::npos) << why;
  // Nothing more happens: no polls against the closed port, no events.
  r.host.RunFor(0.5);
  // Half a second is about five poll periods at ten per second, enough for a leftover poll timer
  // to show itself.
  EXPECT_EQ(r.events, (std::vector<int16_t>{5, 3}));
}

TEST(HungUpLine, WithAutoReconnectTheDeviceIsFoundAgainByItsName) {
  LinkedSerialRig r;
  r.k.SetAutoReconnect(true);
  ASSERT_EQ(r.Open(), 1);
  ASSERT_TRUE(RunUntil(r.host, [&] { return r.weights >= 3; }));
  r.events.clear();
  r.Unplug();
  ASSERT_TRUE(
      RunUntil(r.host, [&] { return Has(r.events, kEventReconnecting); }));
  // The same start as without reconnecting, with 6 added once the control begins to look for the
  // device.
  EXPECT_EQ(r.events, (std::vector<int16_t>{5, 3, 6}));
  EXPECT_EQ(r.k.ConnectStatus(), 0);
  // The first attempt finds no device under the name.
  ASSERT_TRUE(RunUntil(
      r.host, [&] { return Count(r.events, kEventReconnecting) >= 2; }));
  // A second reconnecting event means that one attempt has failed. The error has changed from a
  // hung-up port to a missing one, so the property follows the latest failure.
  EXPECT_EQ(r.k.LinkErrorNumber(), error_number::kInvalidPortNumber);
  EXPECT_NE(r.k.LinkErrorText().find(r.link.string()), std::string::npos)
      << r.k.LinkErrorText();
  float wt = 0;
  EXPECT_FALSE(r.k.GetStdWt(wt)) << "fails at once meanwhile";

  // The new pseudo-terminal can have another slave path, so success here depends on the link being
  // resolved afresh at the next attempt.
  r.Plug();
  ASSERT_TRUE(RunUntil(
      r.host, [&] { return Has(r.events, kEventReconnected); }, 10));
  EXPECT_EQ(r.k.ConnectStatus(), 1);
  EXPECT_EQ(r.k.LinkErrorText(), "");
  // The counter runs on from before the break, so the wait is for three weights beyond this
  // snapshot, for instance 7 when it stands at 4.
  const int weights = r.weights;
  EXPECT_TRUE(RunUntil(r.host, [&] { return r.weights >= weights + 3; }))
      << "polling goes on by itself";
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, 12.34f);
}

// One control meets three failures in a row, so each check also shows that the new error has
// replaced the one before it.
TEST(LinkErrorProperties, AMissingDeviceABusyOneAndARefusedConnection) {
  PosixHost host;
  Kolvar k(host);
  k.InitProperties();
  k.SetCommType(kvRS232);
  k.SetDevicePath("/dev/kolvar-no-such-device");
  int16_t open = kTrue;
  EXPECT_EQ(k.ScaleOpen(open), 0);
  // Reading through GetProperty also checks the type: std::get throws if the property holds
  // something other than int32_t here or a string below.
  EXPECT_EQ(std::get<int32_t>(GetProperty(k, "LinkErrorNumber")),
            error_number::kInvalidPortNumber);
  std::string text = std::get<std::string>(GetProperty(k, "LinkErrorText"));
  EXPECT_NE(text.find("/dev/kolvar-no-such-device"), std::string::npos) << text;
  EXPECT_NE(text.find("No such file"), std::string::npos) << text;

  const auto pty = OpenPty();
  // A second port component keeps the device open until the test ends, so the control's opening
  // meets a device in use rather than a missing one.
  auto holder = host.CreateSerialPort();
  holder->SetDevicePath(pty->slave_path);
  holder->SetPortOpen(true);
  k.SetDevicePath(pty->slave_path);
  EXPECT_EQ(k.ScaleOpen(open), 0);
  EXPECT_EQ(k.LinkErrorNumber(), error_number::kPortAlreadyOpen);
  EXPECT_NE(k.LinkErrorText().find("in use"), std::string::npos)
      << k.LinkErrorText();

  k.SetCommType(kvTCPClient);
  k.SetRemoteHost("127.0.0.1");
  k.SetRemotePort(UnusedPort());
  EXPECT_EQ(k.ScaleOpen(open), 0);
  EXPECT_EQ(k.LinkErrorNumber(), error_number::kConnectionRefused);
  EXPECT_FALSE(k.LinkErrorText().empty());
}

// Like the serial rig, but with no link type set: each test chooses the client or server role and
// brings its own peer, then relies on the same event list and weight counter.
struct TcpRecoveryRig {
  TcpRecoveryRig() : k(host) {
    host.SetOnScaleComm([this](Kolvar& c) {
      events.push_back(c.ScaleCommEvent());
      if (c.ScaleCommEvent() == kEventWeight) ++weights;
    });
    k.InitProperties();
    k.SetWtNotification(kvEveryWeight);
    k.SetOpMode(kvSyncStdReso);
    k.SetSyncRate(kvSync10PerSec);
  }
  int16_t Open() {
    int16_t open = kTrue;
    return k.ScaleOpen(open);
  }
  PosixHost host;
  Kolvar k;
  std::vector<int16_t> events;
  int weights = 0;
};

// The scale's network module restarts: the connection ends, the port
// refuses for a while, then takes connections again.
TEST(RestartedPeer, TheClientConnectsAgainWithAutoReconnect) {
  TcpRecoveryRig r;
  auto scale = std::make_unique<PeerListener>(r.host);
  // The number is kept because the listener is destroyed below and its successor must return on
  // the port the control keeps trying.
  const int port = scale->Port();
  r.k.SetCommType(kvTCPClient);
  r.k.SetRemoteHost("127.0.0.1");
  r.k.SetRemotePort(port);
  r.k.SetAutoReconnect(true);
  ASSERT_EQ(r.Open(), 1);
  ASSERT_TRUE(RunUntil(r.host, [&] { return r.weights >= 3; }));
  r.events.clear();
  // This closes the accepted connection and the listening socket together, so the attempts that
  // follow are refused instead of being accepted by the old listener.
  scale.reset();
  ASSERT_TRUE(
      RunUntil(r.host, [&] { return Has(r.events, kEventReconnecting); }));
  EXPECT_FALSE(Has(r.events, kEventReplyTimeout))
      << "noticed at once, not after time-outs";
  EXPECT_TRUE(Has(r.events, kEventLinkClosed));
  // An attempt meets the refusal.
  ASSERT_TRUE(RunUntil(r.host, [&] { return Has(r.events, 10061); }));
  EXPECT_EQ(r.k.LinkErrorNumber(), error_number::kConnectionRefused);

  scale = std::make_unique<PeerListener>(r.host, "127.0.0.1", port);
  ASSERT_TRUE(RunUntil(
      r.host, [&] { return Has(r.events, kEventReconnected); }, 10));
  EXPECT_EQ(r.k.ConnectStatus(), 1);
  const int weights = r.weights;
  EXPECT_TRUE(RunUntil(r.host, [&] { return r.weights >= weights + 3; }));
}

TEST(RestartedPeer,
     WithoutAutoReconnectTheLinkIsLeftAsTheClassicControlLeavesIt) {
  TcpRecoveryRig r;
  PeerListener scale(r.host);
  r.k.SetCommType(kvTCPClient);
  r.k.SetRemoteHost("127.0.0.1");
  r.k.SetRemotePort(scale.Port());
  // This replaces the rig's polling mode. Without polls nothing is sent into the half-closed
  // connection, and the event list can stay empty.
  r.k.SetOpMode(kvAsync);
  ASSERT_EQ(r.Open(), 1);
  scale.Peer()->CloseNow();
  ASSERT_TRUE(
      RunUntil(r.host, [&] { return r.k.State() == Socket::kPeerClosing; }));
  r.host.RunFor(0.2);
  EXPECT_TRUE(r.events.empty());
  // The control has seen the peer's end of file, as its state shows, yet still reports itself
  // connected and raises nothing.
  EXPECT_EQ(r.k.ConnectStatus(), 1);
}

// A scale that connects to the control restarts and connects again.
TEST(RestartedPeer, TheServerListensAgainForTheScale) {
  TcpRecoveryRig r;
  r.k.SetCommType(kvTCPServer);
  r.k.SetLocalPort(0);
  r.k.SetAutoReconnect(true);
  // Declared before the posted function, which fills it by reference at a later turn of the loop.
  std::unique_ptr<ScriptedPeer> scale;
  // The connection is queued before Open because it needs the port that Open starts to listen on;
  // port 0 leaves that number unknown until then.
  r.host.Post([&] {
    scale = std::make_unique<ScriptedPeer>(r.host,
                                           ConnectLoopback(r.k.LocalPort()));
  });
  ASSERT_EQ(r.Open(), 1);
  ASSERT_TRUE(RunUntil(r.host, [&] { return r.weights >= 3; }));
  r.events.clear();
  scale->CloseNow();
  ASSERT_TRUE(
      RunUntil(r.host, [&] { return r.k.State() == Socket::kListening; }));
  // A lost TCP peer gives the closed link 3 and the reconnecting event 6, without the line event 5
  // that a serial hang-up puts first.
  EXPECT_EQ(r.events, (std::vector<int16_t>{3, 6}));
  EXPECT_EQ(r.k.ConnectStatus(), 0);
  // LocalPort is read again rather than remembered, since with port 0 the new listening socket
  // need not get the old number.
  scale =
      std::make_unique<ScriptedPeer>(r.host, ConnectLoopback(r.k.LocalPort()));
  ASSERT_TRUE(
      RunUntil(r.host, [&] { return Has(r.events, kEventReconnected); }));
  EXPECT_EQ(r.k.ConnectStatus(), 1);
  const int weights = r.weights;
  EXPECT_TRUE(RunUntil(r.host, [&] { return r.weights >= weights + 3; }));
}

}  // namespace
}  // namespace kolvar::testing
