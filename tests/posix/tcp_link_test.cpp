// A real control on the POSIX host talking to a scripted scale over
// loopback TCP, as client and as server, and the socket component alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "platform/posix/socket.h"
#include "posix/scripted_peer.h"
#include "support/open_close.h"

namespace kolvar::testing {
namespace {

// Runs the control, and later the bare socket, over real loopback TCP against a scripted peer. The
// control tests set the type and address through a rig, open the link, then check weights, states
// and the event codes the rig collected. In the server tests the peer connects from a posted task,
// because Open holds the caller while it waits for a connection. The socket tests drive the
// component directly. Peer and component are built on the same host, so waiting with RunUntil lets
// both make progress.
struct TcpRig {
  TcpRig() : k(host) {
    // The code is read inside the callback, so events keeps one entry for each notification, in
    // order, even when a later one replaces the property's value.
    host.SetOnScaleComm(
        [this](Kolvar& c) { events.push_back(c.ScaleCommEvent()); });
    k.InitProperties();
  }
  int16_t Open() { return testing::OpenLink(k); }
  int16_t Close() { return testing::CloseLink(k); }
  void Client(const std::string& host_name, int port) {
    k.SetCommType(kvTCPClient);
    k.SetRemoteHost(host_name);
    k.SetRemotePort(port);
  }

  // Members are built in declaration order, so host must stay above k, which is constructed from
  // it and destroyed before it.
  PosixHost host;
  Kolvar k;
  std::vector<int16_t> events;
};

struct ClientCase {
  // Doubles as the address both ends must report, since the two ends of a loopback connection
  // share it. The localhost row therefore has to come out as 127.0.0.1.
  const char* listen_on;
  const char* remote_host;
};

TEST(TcpClient, OpensProbesAndWeighsByAddressAndByName) {
  const ClientCase cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"127.0.0.1", "localhost"},  // resolved off the loop
      {"::1", "::1"},
  };
  for (const ClientCase& c : cases) {
    SCOPED_TRACE(c.remote_host);
    TcpRig r;
    std::unique_ptr<PeerListener> scale;
    try {
      scale = std::make_unique<PeerListener>(r.host, c.listen_on);
    } catch (const std::exception&) {
      if (std::string(c.listen_on) == "::1") continue;  // no IPv6 here
      throw;
    }
    r.Client(c.remote_host, scale->Port());
    ASSERT_EQ(r.Open(), 1);
    EXPECT_EQ(r.k.State(), Socket::kConnected);
    EXPECT_EQ(r.k.RemoteHostIP(), c.listen_on);
    EXPECT_EQ(r.k.LocalIP(), c.listen_on);
    EXPECT_FALSE(r.k.LocalHostName().empty());
    float wt = 0;
    EXPECT_TRUE(r.k.GetStdWt(wt));
    EXPECT_FLOAT_EQ(wt, 12.34f);
    // Opening accounts for the S and GetStdWt for the W; a repeated probe or request would
    // lengthen the string.
    EXPECT_EQ(scale->Peer()->commands, "SW");
    EXPECT_EQ(r.Close(), 0);
    EXPECT_EQ(r.k.State(), Socket::kClosed);
    EXPECT_EQ(r.k.RemoteHostIP(), "");
  }
}

TEST(TcpClient, PollsAndJoinsRepliesSplitAcrossWrites) {
  TcpRig r;
  PeerListener scale(r.host);
  r.Client("127.0.0.1", scale.Port());
  r.k.SetWtNotification(kvEveryWeight);
  r.k.SetOpMode(kvSyncStdReso);
  ASSERT_EQ(r.Open(), 1);
  // Set on the connected peer, so it applies only after the open has succeeded; replies from here
  // on are cut into pieces of 4 bytes.
  scale.Peer()->piece_size = 4;
  // The scripted weight stays at 12.34, so three notifications with code 1 show repeated polling
  // and not a single read.
  EXPECT_TRUE(RunUntil(r.host, [&] {
    return std::count(r.events.begin(), r.events.end(), 1) >= 3;
  }));
  EXPECT_FLOAT_EQ(r.k.Wt(), 12.34f);
  r.Close();
}

TEST(TcpClient, RefusedConnectionIsReportedDuringTheWait) {
  TcpRig r;
  r.Client("127.0.0.1", UnusedPort());
  EXPECT_EQ(r.Open(), 0);
  // 10061 is the Winsock number for a refused connection, not the platform's own errno. It must
  // come exactly once, and before Open returns, as nothing runs the host in between.
  EXPECT_EQ(r.events, (std::vector<int16_t>{10061}));
  EXPECT_EQ(r.k.ScaleCommEvent(), 10061);
  EXPECT_EQ(r.k.State(), Socket::kClosed);
  EXPECT_EQ(r.k.ConnectStatus(), 0);
}

TEST(TcpClient, PeerClosingAfterItsReplyLosesNoByte) {
  TcpRig r;
  PeerListener scale(r.host);
  r.Client("127.0.0.1", scale.Port());
  ASSERT_EQ(r.Open(), 1);
  // The whole reply, then the close, before the control looks.
  scale.Peer()->close_on = 'W';
  scale.Peer()->close_after = 1000;
  float wt = 0;
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, 12.34f);
  // GetStdWt can return as soon as the reply is complete, before the close has been noticed, so
  // the host runs on until the state changes.
  EXPECT_TRUE(
      RunUntil(r.host, [&] { return r.k.State() == Socket::kPeerClosing; }));
}

// The kernel keeps what arrived before a reset readable; so does the
// socket, and the reply reaches the collection before the error ends it.
TEST(TcpClient, PeerResettingAfterItsReplyLosesNoByte) {
  TcpRig r;
  PeerListener scale(r.host);
  r.Client("127.0.0.1", scale.Port());
  ASSERT_EQ(r.Open(), 1);
  scale.Peer()->close_on = 'W';
  scale.Peer()->close_after = 1000;
  scale.Peer()->reset_on_close = true;
  float wt = 0;
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, 12.34f);
  EXPECT_TRUE(RunUntil(r.host, [&] { return !r.events.empty(); }));
  EXPECT_EQ(r.events, (std::vector<int16_t>{10054}));
  // A reset ends in kError and raises an event, unlike the orderly close in the test above, which
  // ends in kPeerClosing.
  EXPECT_EQ(r.k.State(), Socket::kError);
  EXPECT_EQ(r.k.ConnectStatus(), 1) << "an error alone closes nothing";
}

TEST(TcpClient, PeerClosingMidReplyFailsTheRequestByTimeOut) {
  TcpRig r;
  PeerListener scale(r.host);
  r.Client("127.0.0.1", scale.Port());
  ASSERT_EQ(r.Open(), 1);
  scale.Peer()->close_on = 'W';
  // Six bytes stop inside the reply, where the 1000 used above lets all of it out. The request
  // never sees the reply's end, and only the timeout finishes it.
  scale.Peer()->close_after = 6;
  // Starts at -1 so that the 0 expected below proves the failed request wrote the result.
  float wt = -1;
  EXPECT_FALSE(r.k.GetStdWt(wt));
  EXPECT_EQ(wt, 0.0f);
  // The timeout is the only event: the peer's close shows in the state but raises nothing itself.
  EXPECT_EQ(r.events, (std::vector<int16_t>{kEventReplyTimeout}));
  EXPECT_EQ(r.k.State(), Socket::kPeerClosing);
  // Closing and connecting again works.
  EXPECT_EQ(r.Close(), 0);
  ASSERT_EQ(r.Open(), 1);
  EXPECT_TRUE(r.k.GetStdWt(wt));
}

struct ServerRig : TcpRig {
  // The scale connects as soon as the control listens.
  void ScaleConnectsDuringTheWait() {
    // Posted, not called, because the port is known only once the control listens. The task runs
    // when Open runs the loop, and by then LocalPort gives the port to connect to.
    host.Post([this] {
      const int fd = ConnectLoopback(k.LocalPort());
      ASSERT_GE(fd, 0);
      scale = std::make_unique<ScriptedPeer>(host, fd);
    });
  }
  // A derived struct's members are destroyed before its base, so the peer goes before the host it
  // was built on.
  std::unique_ptr<ScriptedPeer> scale;
};

TEST(TcpServer, AcceptsTheScaleProbesAndWeighs) {
  ServerRig r;
  r.k.SetCommType(kvTCPServer);
  r.k.SetLocalPort(0);
  r.ScaleConnectsDuringTheWait();
  ASSERT_EQ(r.Open(), 1);
  EXPECT_EQ(r.k.State(), Socket::kConnected);
  // The test asked for port 0, which lets the system choose; the property must now show the port
  // really bound.
  EXPECT_NE(r.k.LocalPort(), 0);
  EXPECT_EQ(r.k.RemoteHostIP(), "127.0.0.1");
  float wt = 0;
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, 12.34f);
  EXPECT_EQ(r.scale->commands, "SW");
  EXPECT_EQ(r.Close(), 0);
}

TEST(TcpServer, AbortListenEndsTheWait) {
  ServerRig r;
  r.k.SetCommType(kvTCPServer);
  // No peer connects in this test. The timer fires while Open is running the loop, which is how
  // AbortListen can be called from within the wait.
  r.host.StartTimer(0.05, [&] {
    EXPECT_EQ(r.k.State(), Socket::kListening);
    r.k.AbortListen();
  });
  EXPECT_EQ(r.Open(), 0);
  EXPECT_EQ(r.k.State(), Socket::kClosed);
  EXPECT_TRUE(r.events.empty());
}

TEST(TcpServer, PortInUseFailsAtOnce) {
  ServerRig r;
  PeerListener other(r.host);
  r.k.SetCommType(kvTCPServer);
  r.k.SetLocalPort(other.Port());
  EXPECT_EQ(r.Open(), 0);
  EXPECT_EQ(r.k.State(), Socket::kClosed);

  // Open tells only that it failed, so a bare socket repeats the attempt to check the error number
  // and that the message names the port.
  auto socket = r.host.CreateSocket();
  socket->SetLocalPort(other.Port());
  try {
    socket->Listen();
    ADD_FAILURE() << "listened on a port in use";
  } catch (const ComponentError& e) {
    EXPECT_EQ(e.number(), error_number::kAddressInUse);
    EXPECT_NE(std::string(e.what()).find(std::to_string(other.Port())),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(socket->State(), Socket::kClosed);
}

// The peer is gone but the socket has not seen it yet: the sends reach
// send() itself, and the second meets EPIPE, which is an error number here,
// never a SIGPIPE that ends the process.
TEST(SocketComponent, SendingToAVanishedPeerIsAnErrorNotASignal) {
  PosixHost host;
  PeerListener scale(host);
  auto socket = host.CreateSocket();
  socket->SetRemoteHost("127.0.0.1");
  socket->SetRemotePort(scale.Port());
  socket->Connect();
  // Two waits, because the listener accepting and the socket becoming connected are separate
  // events, and Peer() is null until the first has happened.
  ASSERT_TRUE(RunUntil(host, [&] { return scale.Peer() != nullptr; }));
  ASSERT_TRUE(
      RunUntil(host, [&] { return socket->State() == Socket::kConnected; }));
  scale.Peer()->CloseNow();
  bool failed = false;
  // The first send can succeed, since TCP merely queues the bytes; the peer's answer makes a later
  // one fail. The third try is slack for a slow reset.
  for (int i = 0; i < 3 && !failed; ++i) {
    try {
      socket->SendData("W\r");
    } catch (const ComponentError& e) {
      failed = true;
      EXPECT_EQ(e.number(), error_number::kConnectionReset) << e.what();
    }
    // Sleeping instead of running the host keeps the loop from telling the socket about the close,
    // so the failure has to come from the send itself.
    usleep(20000);  // lets the peer's reset come back before the next send
  }
  EXPECT_TRUE(failed);
}

// Bytes that came before a reset are readable, and the reset's error waits
// until they are taken, or, when nobody takes them, a while.
TEST(SocketComponent, AResetWaitsForTheBytesBeforeIt) {
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "taken" : "left");
    PosixHost host;
    PeerListener scale(host);
    auto socket = host.CreateSocket();
    std::vector<int16_t> errors;
    // Records how many bytes were still held when the error was raised; -1 means it never was.
    int32_t waiting_at_error = -1;
    socket->SetOnError([&](int16_t number, const std::string&) {
      errors.push_back(number);
      waiting_at_error = socket->BytesReceived();
    });
    socket->SetRemoteHost("127.0.0.1");
    socket->SetRemotePort(scale.Port());
    socket->Connect();
    ASSERT_TRUE(RunUntil(host, [&] { return scale.Peer() != nullptr; }));
    ASSERT_TRUE(
        RunUntil(host, [&] { return socket->State() == Socket::kConnected; }));
    scale.Peer()->Write("\n00\r\x03");
    scale.Peer()->ResetNow();
    // The state turns to kError first and the event follows later, which is why errors must still
    // be empty here.
    ASSERT_TRUE(
        RunUntil(host, [&] { return socket->State() == Socket::kError; }));
    EXPECT_TRUE(errors.empty()) << "raised before the bytes were taken";
    EXPECT_EQ(socket->BytesReceived(), 5);
    if (taken) {
      std::string data;
      socket->GetData(data);
      EXPECT_EQ(data, "\n00\r\x03");
    }
    // In the "left" run nobody takes the 5 bytes, so the event has to come by itself with all 5
    // still held; in the "taken" run it finds 0.
    EXPECT_TRUE(RunUntil(host, [&] { return !errors.empty(); }));
    EXPECT_EQ(errors, (std::vector<int16_t>{10054}));
    EXPECT_EQ(waiting_at_error, taken ? 0 : 5);
  }
}

TEST(SocketComponent, BytesBeforeAPeerCloseStayReadable) {
  PosixHost host;
  PeerListener scale(host);
  auto socket = host.CreateSocket();
  std::vector<int16_t> errors;
  socket->SetOnError(
      [&](int16_t number, const std::string&) { errors.push_back(number); });
  socket->SetRemoteHost("127.0.0.1");
  socket->SetRemotePort(scale.Port());
  socket->Connect();
  ASSERT_TRUE(RunUntil(host, [&] { return scale.Peer() != nullptr; }));
  ASSERT_TRUE(
      RunUntil(host, [&] { return socket->State() == Socket::kConnected; }));
  scale.Peer()->Write("\n00\r\x03");
  ASSERT_TRUE(RunUntil(host, [&] { return socket->BytesReceived() == 5; }));
  scale.Peer()->CloseNow();
  EXPECT_TRUE(
      RunUntil(host, [&] { return socket->State() == Socket::kPeerClosing; }));
  std::string data;
  socket->GetData(data);
  EXPECT_EQ(data, "\n00\r\x03");
  // Sending into a closed connection is an error number, never SIGPIPE.
  EXPECT_THROW(socket->SendData("S\r"), ComponentError);
  // The failed send only throws, and an orderly close is no error, so the handler was never
  // called.
  EXPECT_TRUE(errors.empty());
}

// A peer that sends more than a reply may hold is held back by TCP: the
// component never holds more than its receive limit, and every byte still
// arrives, in order, as it is taken.
TEST(SocketComponent, HoldsNoMoreThanItsReceiveLimitAndLosesNothing) {
  PosixHost host;
  PeerListener scale(host);
  auto socket = host.CreateSocket();
  socket->SetRemoteHost("127.0.0.1");
  socket->SetRemotePort(scale.Port());
  socket->Connect();
  ASSERT_TRUE(RunUntil(host, [&] { return scale.Peer() != nullptr; }));
  ASSERT_TRUE(
      RunUntil(host, [&] { return socket->State() == Socket::kConnected; }));
  std::string flood;
  // The pattern repeats every 26 bytes, which does not divide the usual block sizes. Losing 4096
  // bytes, for example, would shift all that follows by 14 letters and fail the comparison.
  for (int i = 0; flood.size() < 200 * 1024; ++i) {
    flood += static_cast<char>('a' + i % 26);
  }
  scale.Peer()->Write(flood);
  constexpr auto kBound = static_cast<int32_t>(PosixSocket::kReceiveLimit);
  ASSERT_TRUE(
      RunUntil(host, [&] { return socket->BytesReceived() == kBound; }));
  // The peer still has bytes to deliver, so the extra time would show a socket that reads past its
  // limit.
  host.RunFor(0.05);
  EXPECT_EQ(socket->BytesReceived(), kBound);
  std::string got;
  std::string part;
  socket->GetData(part, 1000);
  EXPECT_EQ(part.size(), 1000u);
  got += part;
  // The predicate itself drains the socket on each pass, making room for more of the flood. Adding
  // part to got is right only because GetData replaces what part held.
  EXPECT_TRUE(RunUntil(host, [&] {
    EXPECT_LE(socket->BytesReceived(), kBound);
    socket->GetData(part);
    got += part;
    return got.size() == flood.size();
  }));
  EXPECT_EQ(got, flood);
}

}  // namespace
}  // namespace kolvar::testing
