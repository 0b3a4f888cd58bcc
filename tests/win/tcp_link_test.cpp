// A real control on the Windows host talking to the simulated scale over
// loopback TCP, as client and as server (the socket component alone is the
// contract suite's, tests/contract).
// Error numbers are Winsock's own.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/error.h"
#include "kolvar/events.h"
#include "kolvar/kolvar.h"
#include "kolvar/win_host.h"
#include "run_until.h"
#include "sim/tcp_client.h"
#include "sim/tcp_server.h"
#include "support/open_close.h"

namespace kolvar::testing {
namespace {

// A loopback port that nothing listens on.
int UnusedPort() {
  // Winsock calls fail until WSAStartup has run in the process. Both callers construct a TcpRig
  // before they call this.
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof a;
  // The zeroed address has port 0, which asks the system to pick a free one. getsockname then
  // reads the chosen number back into the same struct.
  bind(s, reinterpret_cast<sockaddr*>(&a), length);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  // After this the number is free but not reserved, so a caller should use it promptly.
  closesocket(s);
  return ntohs(a.sin_port);
}

// One control, one simulated scale and the log of events between them. The event handler captures
// this, so a rig must stay where it was built.
struct TcpRig {
  TcpRig() : k(host) {
    // The code is read inside the callback because ScaleCommEvent holds just the latest one. The
    // vector keeps the order, so tests can compare whole sequences.
    host.SetOnScaleComm(
        [this](Kolvar& c) { events.push_back(c.ScaleCommEvent()); });
    k.InitProperties();
    scale.SetSettleTime(sim::Seconds(0));
    scale.PlaceLoad(2.5);
  }
  int16_t Open() { return OpenLink(k); }
  int16_t Close() { return CloseLink(k); }
  void Client(const std::string& host_name, int port) {
    k.SetCommType(kvTCPClient);
    k.SetRemoteHost(host_name);
    k.SetRemotePort(port);
  }

  bool Has(int16_t code) const {
    return std::find(events.begin(), events.end(), code) != events.end();
  }

  // Declared before k, which is constructed from it and must be destroyed first.
  WinHost host;
  Kolvar k;
  sim::SimulatedScale scale;
  std::vector<int16_t> events;
};

// 2.5 × 2.20462 = 5.5116, which reads as 5.51 to two decimals.
constexpr float kPounds = 5.51f;  // 2.5 kg at standard resolution

TEST(WinTcpClient, OpensProbesAndWeighsByAddressAndByName) {
  for (const char* remote : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(remote);
    TcpRig r;
    // Port 0 lets the system choose, so the real number is taken from port() once the server has
    // started.
    sim::TcpServer server(r.scale, 0);
    server.Start();
    r.Client(remote, server.port());
    ASSERT_EQ(r.Open(), 1);
    EXPECT_EQ(r.k.State(), Socket::kConnected);
    EXPECT_EQ(r.k.RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(r.k.LocalIP(), "127.0.0.1");
    EXPECT_FALSE(r.k.LocalHostName().empty());
    float wt = 0;
    EXPECT_TRUE(r.k.GetStdWt(wt));
    EXPECT_FLOAT_EQ(wt, kPounds);
    EXPECT_EQ(r.Close(), 0);
    EXPECT_EQ(r.k.State(), Socket::kClosed);
    EXPECT_EQ(r.k.RemoteHostIP(), "");
    // A successful open, weighing and close raise no event.
    EXPECT_TRUE(r.events.empty());
  }
}

TEST(WinTcpClient, PollsAndJoinsRepliesSplitAcrossWrites) {
  TcpRig r;
  sim::TcpServer server(r.scale, 0);
  server.Start();
  r.Client("127.0.0.1", server.port());
  r.k.SetWtNotification(kvEveryWeight);
  r.k.SetOpMode(kvSyncStdReso);
  ASSERT_EQ(r.Open(), 1);
  // Set after Open, so the probe gets whole replies and just the polled ones arrive in pieces.
  r.scale.SetFault(sim::Fault::kPieces);
  EXPECT_TRUE(RunUntil(r.host, [&] {
    return std::count(r.events.begin(), r.events.end(), kEventWeight) >= 3;
  }));
  EXPECT_FLOAT_EQ(r.k.Wt(), kPounds);
  // A piece mistaken for a full reply, or a lost one, could still leave a correct last weight. The
  // timeout count shows that no poll went unanswered.
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), kEventReplyTimeout),
            0);
  r.Close();
}

TEST(WinTcpClient, RefusedConnectionIsReportedDuringTheWait) {
  TcpRig r;
  r.Client("127.0.0.1", UnusedPort());
  EXPECT_EQ(r.Open(), 0);
  EXPECT_EQ(r.events, (std::vector<int16_t>{WSAECONNREFUSED}));
  // The literal value of WSAECONNREFUSED, pinned as the number a user of the control sees.
  EXPECT_EQ(r.k.ScaleCommEvent(), 10061);
  EXPECT_EQ(r.k.State(), Socket::kClosed);
  EXPECT_EQ(r.k.ConnectStatus(), 0);
}

TEST(WinTcpClient, AnUnknownHostIsWinsocksHostNotFound) {
  TcpRig r;
  // The .invalid top-level domain is reserved and never resolves.
  r.Client("no-such-host.invalid", 10001);
  EXPECT_EQ(r.Open(), 0);
  ASSERT_FALSE(r.events.empty());
  // A resolver that gets no answer from a name server reports WSATRY_AGAIN instead, so a machine
  // without a network passes too.
  EXPECT_TRUE(r.events[0] == WSAHOST_NOT_FOUND || r.events[0] == WSATRY_AGAIN)
      << r.events[0];
}

TEST(WinTcpClient, PeerDroppingMidReplyFailsTheRequestAndTheNextOpenWorks) {
  TcpRig r;
  sim::TcpServer server(r.scale, 0);
  server.Start();
  r.Client("127.0.0.1", server.port());
  ASSERT_EQ(r.Open(), 1);
  r.scale.SetFault(sim::Fault::kDrop);
  // Starts at -1 so that the zero below proves the failed call wrote to it.
  float wt = -1;
  EXPECT_FALSE(r.k.GetStdWt(wt));
  EXPECT_EQ(wt, 0.0f);
  EXPECT_EQ(r.events, (std::vector<int16_t>{kEventReplyTimeout}));
  // The peer has gone but the control's own side is still open, hence the Close before the next
  // Open.
  EXPECT_EQ(r.k.State(), Socket::kPeerClosing);
  // Cleared before reopening, because Open probes the scale and needs its reply.
  r.scale.SetFault(sim::Fault::kNone);
  EXPECT_EQ(r.Close(), 0);
  ASSERT_EQ(r.Open(), 1);
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, kPounds);
}

TEST(WinTcpServer, AcceptsTheScaleProbesAndWeighs) {
  TcpRig r;
  // Chosen up front, since the scale must know the port before the control listens on it.
  const int port = UnusedPort();
  r.k.SetCommType(kvTCPServer);
  r.k.SetLocalPort(port);
  // The scale keeps trying until the control listens.
  sim::TcpClient scale(r.scale, "127.0.0.1", static_cast<uint16_t>(port), {},
                       std::chrono::milliseconds(50));
  // Started before Open, which does not return until a scale has connected or the wait ends.
  scale.Start();
  ASSERT_EQ(r.Open(), 1);
  EXPECT_EQ(r.k.State(), Socket::kConnected);
  EXPECT_EQ(r.k.LocalPort(), port);
  EXPECT_EQ(r.k.RemoteHostIP(), "127.0.0.1");
  float wt = 0;
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, kPounds);
  EXPECT_EQ(r.Close(), 0);
}

TEST(WinTcpServer, AbortListenEndsTheWait) {
  TcpRig r;
  r.k.SetCommType(kvTCPServer);
  // The timer fires while Open is still waiting, so this also shows that the wait keeps serving
  // the host's timers.
  r.host.StartTimer(0.05, [&] {
    EXPECT_EQ(r.k.State(), Socket::kListening);
    r.k.AbortListen();
  });
  EXPECT_EQ(r.Open(), 0);
  EXPECT_EQ(r.k.State(), Socket::kClosed);
  EXPECT_TRUE(r.events.empty());
}

TEST(WinTcpServer, PortInUseFailsAtOnceWithWinsocksNumber) {
  TcpRig r;
  sim::TcpServer other(r.scale, 0);
  other.Start();
  r.k.SetCommType(kvTCPServer);
  r.k.SetLocalPort(other.port());
  EXPECT_EQ(r.Open(), 0);
  EXPECT_EQ(r.k.State(), Socket::kClosed);

  // Open gives just 0, so the same port is tried on a bare socket, where the exception carries the
  // error number and text.
  auto socket = r.host.CreateSocket();
  socket->SetLocalPort(other.port());
  try {
    socket->Listen();
    ADD_FAILURE() << "listened on a port in use";
  } catch (const ComponentError& e) {
    EXPECT_EQ(e.number(), WSAEADDRINUSE);
    EXPECT_NE(std::string(e.what()).find(std::to_string(other.port())),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(socket->State(), Socket::kClosed);
}

// The scale's network module restarts: the close is noticed at once, with
// no request under way, and the control connects again once the scale
// takes connections again.
TEST(WinTcpClient, WithAutoReconnectARestartedScaleIsConnectedAgain) {
  TcpRig r;
  auto server = std::make_unique<sim::TcpServer>(r.scale, 0);
  server->Start();
  // Saved because the server object is about to be destroyed, and its successor must listen where
  // the control will look.
  const uint16_t port = server->port();
  r.Client("127.0.0.1", port);
  r.k.SetOpMode(kvAsync);
  r.k.SetAutoReconnect(true);
  ASSERT_EQ(r.Open(), 1);
  // Destroying the server closes the connection from the scale's side.
  server.reset();
  ASSERT_TRUE(RunUntil(r.host, [&] { return r.Has(kEventReconnecting); }));
  EXPECT_TRUE(r.Has(kEventLinkClosed));
  EXPECT_EQ(r.k.ConnectStatus(), 0);

  server = std::make_unique<sim::TcpServer>(r.scale, port);
  server->Start();
  ASSERT_TRUE(RunUntil(
      r.host, [&] { return r.Has(kEventReconnected); }, 10));
  EXPECT_EQ(r.k.ConnectStatus(), 1);
  float wt = 0;
  // The weighing works without a second call to Open.
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, kPounds);
}

}  // namespace
}  // namespace kolvar::testing
