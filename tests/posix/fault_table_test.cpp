// Every fault a scale, a cable or a caller can make, against the real POSIX
// components and a scripted scale, one row each. After each: the events,
// the guards, the update timer, ConnectStatus and the socket's state, how
// much the link held at most, and then a good request once the scale is
// healthy again.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "posix/scripted_peer.h"
#include "support/kolvar_test_access.h"
#include "support/link_limits.h"

namespace kolvar::testing {
namespace {

using namespace std::string_literals;
using End = ScriptedPeer::Answer::End;

enum class Link { kSerial, kTcpClient, kTcpServer };
// What brings the link back once the scale is healthy again: nothing, an
// opening, a new device and an opening, or the control itself
// (AutoReconnect; a serial device that went is replaced by a new one).
enum class Recovery { kNone, kReopen, kNewDevice, kAutomatic };

const std::string kReply = "\n  12.34 lb\r\n00\r\x03";
const std::string kLateReply = "\n  99.99 lb\r\n00\r\x03";
// Ends as a reply does, but starts with no LF and holds no "?".
const std::string kGarbage = "\x15#*%&\xFE\x7F!\r\x03";
constexpr float kWt = 12.34f;
constexpr int16_t kStateUnchecked = -1;

class FaultRig {
 public:
  explicit FaultRig(Link link) : link_(link), k(host) {
    host.SetOnScaleComm([this](Kolvar& c) {
      events.push_back(c.ScaleCommEvent());
      // A poll that closed the link stops polling: the update loop would
      // otherwise go on with requests on the closed link.
      if (c.ScaleCommEvent() == kEventLinkClosed) c.SetOpMode(kvAsync);
    });
    k.InitProperties();
    switch (link) {
      case Link::kSerial:
        NewDevice();
        k.SetCommType(kvRS232);
        k.SetCommPort(3);
        break;
      case Link::kTcpClient:
        listener = std::make_unique<PeerListener>(host);
        k.SetCommType(kvTCPClient);
        k.SetRemoteHost("127.0.0.1");
        k.SetRemotePort(listener->Port());
        break;
      case Link::kTcpServer:
        k.SetCommType(kvTCPServer);
        k.SetLocalPort(0);
        break;
    }
    Sample();
  }
  ~FaultRig() { host.CancelTimer(sampler_); }

  Link link() const { return link_; }
  ScriptedPeer& Peer() {
    ScriptedPeer* peer =
        link_ == Link::kTcpClient ? listener->Peer() : scale.get();
    if (peer == nullptr) throw std::logic_error("no scale is connected");
    return *peer;
  }
  Kolvar::Impl& Impl() { return Kolvar::Impl::Of(k); }

  // The scale on the server link connects during the listen wait.
  int16_t Open() {
    if (link_ == Link::kTcpServer) {
      host.Post([this] {
        const int fd = ConnectLoopback(k.LocalPort());
        ASSERT_GE(fd, 0);
        scale = std::make_unique<ScriptedPeer>(host, fd);
      });
    }
    int16_t open = kTrue;
    return k.ScaleOpen(open);
  }
  int16_t Close() {
    int16_t close = kFalse;
    return k.ScaleOpen(close);
  }
  // A new device behind port 3; the old one is gone.
  void NewDevice() {
    scale.reset();
    pty = OpenPty();
    scale =
        std::make_unique<ScriptedPeer>(host, std::exchange(pty->master, -1));
    host.MapSerialPort(3, pty->slave_path);
  }
  // The scale behaves again, and whatever a fault set up is undone.
  void Heal() {
    if (undo) std::exchange(undo, nullptr)();
    if (listener) listener->replies = StandardReplies();
    ScriptedPeer* peer =
        link_ == Link::kTcpClient ? listener->Peer() : scale.get();
    if (peer == nullptr) return;
    peer->answers.clear();
    peer->replies = StandardReplies();
    peer->silent = false;
  }
  // What the link component holds, received and not yet taken.
  std::size_t Held() {
    if (link_ == Link::kSerial) {
      return Impl().MSComm1->PortOpen()
                 ? static_cast<std::size_t>(Impl().MSComm1->InBufferCount())
                 : 0;
    }
    return static_cast<std::size_t>(Impl().Winsock1->BytesReceived());
  }

  PosixHost host;
  std::unique_ptr<PeerListener> listener;  // the scale of a client link
  std::unique_ptr<ScriptedPeer> scale;     // of a server or serial link
  std::unique_ptr<PtyPair> pty;

 private:
  Link link_;

 public:
  Kolvar k;
  std::vector<int16_t> events;
  std::size_t peak_held = 0;
  std::function<void()> undo;

 private:
  void Sample() {
    peak_held = std::max(peak_held, Held());
    sampler_ = host.StartTimer(0.002, [this] { Sample(); });
  }
  PosixHost::TimerId sampler_ = 0;
};

struct FaultRow {
  const char* name;
  Link link;
  // What goes wrong, after a good opening, or before it when at_opening.
  std::function<void(FaultRig&)> fault;
  bool at_opening = false;
  bool auto_reconnect = false;
  // GetStdWt, one after another: its weight, or nothing for a failure.
  std::vector<std::optional<float>> requests = {};
  // Sync mode at Fastest until the events have come.
  bool polling = false;
  double then_idle = 0;  // seconds the loop runs afterwards

  // What holds then.
  std::vector<int16_t> events = {};
  // A part of why the last request, or the opening, failed.
  std::string failure = "";
  int16_t state = kStateUnchecked;  // the socket's State
  int16_t connect_status = 1;
  // Every public request starts it again at its end, whatever the mode;
  // a failed opening stops it.
  bool timer_enabled = true;
  std::string wt_string = "";  // when set, WtString after the requests
  Recovery recovery = Recovery::kNone;
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

// The answers the scale gives the next commands.
std::function<void(FaultRig&)> Answers(
    std::vector<ScriptedPeer::Answer> answers) {
  return [answers](FaultRig& r) {
    r.Peer().answers.assign(answers.begin(), answers.end());
  };
}

void Silent(FaultRig& r) { r.Peer().silent = true; }

// The scale floods the link while no request waits, and the loop runs
// until the flood is in or the component stops taking it.
std::function<void(FaultRig&)> IdleFlood(std::size_t bytes) {
  return [bytes](FaultRig& r) {
    r.Peer().Write(std::string(bytes, 'x'));
    RunUntil(
        r.host, [&] { return r.Held() >= bytes; }, 1.0);
  };
}

// A listener whose accept queue is full: it never accepts, and one
// connection already fills its backlog of 0, so the next SYN is dropped.
void FullBacklog(FaultRig& r) {
  auto fds = std::make_shared<std::vector<int>>();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  fds->push_back(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  for (int i = 0; i < 2; ++i) {
    const int client =
        socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fds->push_back(client);
  }
  r.k.SetRemotePort(ntohs(a.sin_port));
  r.undo = [&r, fds] {
    for (const int f : *fds) close(f);
    r.k.SetRemotePort(r.listener->Port());
  };
}

void PortTaken(FaultRig& r) {
  auto other = std::make_shared<PeerListener>(r.host);
  r.k.SetLocalPort(other->Port());
  r.undo = [&r, other] { r.k.SetLocalPort(0); };
}

// Another program holds the device the way the port takes it.
void DeviceHeld(FaultRig& r) {
  const int holder =
      open(r.pty->slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  r.undo = [holder] { close(holder); };
}

class FaultTable : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultTable, EndsAsTheRulesSayAndTheNextRequestIsGood) {
  const FaultRow& row = GetParam();
  FaultRig r(row.link);
  r.k.SetAutoReconnect(row.auto_reconnect);
  if (row.at_opening) {
    row.fault(r);
    EXPECT_EQ(r.Open(), row.connect_status);
  } else {
    ASSERT_EQ(r.Open(), 1);
    r.events.clear();
    row.fault(r);
  }
  for (std::size_t i = 0; i < row.requests.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i + 1));
    float wt = -1;
    const bool ok = r.k.GetStdWt(wt);
    EXPECT_EQ(ok, row.requests[i].has_value());
    EXPECT_FLOAT_EQ(wt, row.requests[i].value_or(0.0f));
  }
  if (row.polling) r.k.SetOpMode(kvSyncStdReso);
  RunUntil(
      r.host, [&] { return r.events.size() >= row.events.size(); }, 10);
  r.host.RunFor(row.then_idle + 0.05);  // nothing more comes

  EXPECT_EQ(r.events, row.events);
  const Failure& why = row.at_opening
                           ? r.Impl().link_error_
                           : KolvarTestAccess::ExchangeOf(r.k).failure();
  EXPECT_NE(why.reason.find(row.failure), std::string::npos) << why.reason;
  EXPECT_EQ(KolvarTestAccess::CommandGuard(r.k), kFalse);
  EXPECT_EQ(KolvarTestAccess::RequestInProgress(r.k), kFalse);
  EXPECT_FALSE(KolvarTestAccess::ExchangeOf(r.k).Collecting());
  EXPECT_EQ(r.Impl().timWtLoop->Enabled(), row.timer_enabled);
  EXPECT_EQ(r.k.ConnectStatus(), row.connect_status);
  if (row.state != kStateUnchecked) {
    EXPECT_EQ(r.k.State(), row.state);
  }
  if (!row.wt_string.empty()) {
    EXPECT_EQ(r.k.WtString(), row.wt_string);
  }
  EXPECT_LE(r.peak_held, row.link == Link::kSerial ? SerialBufferSize()
                                                   : SocketReceiveLimit());

  r.Heal();
  switch (row.recovery) {
    case Recovery::kNone: break;
    case Recovery::kNewDevice: r.NewDevice(); [[fallthrough]];
    case Recovery::kReopen: r.Close(); break;
    case Recovery::kAutomatic:
      if (row.link == Link::kSerial) r.NewDevice();
      EXPECT_TRUE(RunUntil(
          r.host, [&] { return r.k.ConnectStatus() == 1; }, 10));
      EXPECT_EQ(r.events.back(), kEventReconnected);
      break;
  }
  if (r.k.ConnectStatus() != 1) {
    ASSERT_EQ(r.Open(), 1);
  }
  r.events.clear();
  float wt = -1;
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, kWt);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(KolvarTestAccess::CommandGuard(r.k), kFalse);
  EXPECT_EQ(KolvarTestAccess::RequestInProgress(r.k), kFalse);
}

const FaultRow kRows[] = {
    // A TCP connection that breaks.
    {.name = "reply_then_reset",
     .link = Link::kTcpClient,
     .fault = Answers({{kReply, 0, End::kReset}}),
     .requests = {kWt},
     .events = {10054},
     .state = Socket::kError,
     .recovery = Recovery::kReopen},
    {.name = "reset_mid_reply",
     .link = Link::kTcpClient,
     .fault = Answers({{kReply.substr(0, 6), 0, End::kReset}}),
     .requests = {std::nullopt},
     .events = {10054},
     .failure = "Connection reset",
     .state = Socket::kError,
     .recovery = Recovery::kReopen},
    {.name = "close_mid_reply",
     .link = Link::kTcpClient,
     .fault = Answers({{kReply.substr(0, 6), 0, End::kClose}}),
     .requests = {std::nullopt},
     .events = {4},
     .failure = "within 3 seconds",
     .state = Socket::kPeerClosing,
     .recovery = Recovery::kReopen},
    {.name = "server_reply_then_reset",
     .link = Link::kTcpServer,
     .fault = Answers({{kReply, 0, End::kReset}}),
     .requests = {kWt},
     .events = {10054},
     .state = Socket::kError,
     .recovery = Recovery::kReopen},

    // Floods without a terminator: idle, within what the socket takes and
    // beyond it, and answering every poll.
    {.name = "flood_idle_filling_the_buffer",
     .link = Link::kTcpClient,
     .fault = IdleFlood(SocketReceiveLimit()),
     .requests = {kWt},
     .state = Socket::kConnected},
    {.name = "flood_idle_beyond_the_buffer",
     .link = Link::kTcpClient,
     .fault = IdleFlood(8 * 1024 * 1024),
     .state = Socket::kConnected,
     .recovery = Recovery::kReopen},
    {.name = "flood_while_polling",
     .link = Link::kTcpClient,
     .fault =
         [](FaultRig& r) { r.Peer().replies['W'] = std::string(100000, 'x'); },
     .polling = true,
     .events = {kEventLinkClosed},
     .failure = "more than 65536 bytes",
     .state = Socket::kClosed,
     .connect_status = 0},
    {.name = "serial_flood_idle",
     .link = Link::kSerial,
     .fault = IdleFlood(40000),
     .requests = {kWt},
     .events = {kEventSerialError}},

    // Replies that are wrong.
    {.name = "garbage",
     .link = Link::kTcpClient,
     .fault = Answers({{kGarbage}}),
     .requests = {std::nullopt},
     .failure = "did not start with LF",
     .state = Socket::kConnected},
    {.name = "garbage_without_terminator",
     .link = Link::kTcpClient,
     .fault = Answers({{kGarbage.substr(0, 8)}}),
     .requests = {std::nullopt},
     .events = {kEventReplyTimeout},
     .failure = "within 3 seconds",
     .state = Socket::kConnected},
    {.name = "nul_bytes_in_the_reply",
     .link = Link::kTcpClient,
     .fault = Answers({{"\n  12.34 lb\0\0\r\n00\r\x03"s}}),
     .requests = {kWt},
     .state = Socket::kConnected,
     .wt_string = "  12.34 lb\0\0"s},
    {.name = "nul_byte_before_the_reply",
     .link = Link::kTcpClient,
     .fault = Answers({{"\0"s + kReply}}),
     .requests = {std::nullopt},
     .failure = "did not start with LF",
     .state = Socket::kConnected},
    {.name = "question_mark",
     .link = Link::kTcpClient,
     .fault = Answers({{"\n?\r\x03"}}),
     .requests = {std::nullopt},
     .failure = "answered \"?\"",
     .state = Socket::kConnected},
    {.name = "serial_garbage",
     .link = Link::kSerial,
     .fault = Answers({{kGarbage}}),
     .requests = {std::nullopt},
     .failure = "did not start with LF"},
    {.name = "serial_garbage_without_terminator",
     .link = Link::kSerial,
     .fault = Answers({{kGarbage.substr(0, 8)}}),
     .requests = {std::nullopt},
     .events = {kEventReplyTimeout},
     .failure = "within 3 seconds"},
    {.name = "serial_nul_bytes_in_the_reply",
     .link = Link::kSerial,
     .fault = Answers({{"\n  12.34 lb\0\0\r\n00\r\x03"s}}),
     .requests = {kWt},
     .wt_string = "  12.34 lb\0\0"s},
    {.name = "serial_question_mark",
     .link = Link::kSerial,
     .fault = Answers({{"\n?\r\x03"}}),
     .requests = {std::nullopt},
     .failure = "answered \"?\""},

    // Replies that come late: between requests, and inside the next
    // request's wait, where they pass for its reply (nothing in a reply
    // says which command it answers).
    {.name = "late_reply_between_requests",
     .link = Link::kTcpClient,
     .fault = Answers({{kLateReply, 3.3}}),
     .requests = {std::nullopt},
     .then_idle = 0.5,
     .events = {kEventReplyTimeout},
     .failure = "within 3 seconds",
     .state = Socket::kConnected},
    {.name = "late_reply_inside_the_next_wait",
     .link = Link::kTcpClient,
     .fault = Answers({{kLateReply, 3.2}, {kReply, 0.5}}),
     .requests = {std::nullopt, 99.99f},
     .then_idle = 0.5,
     .events = {kEventReplyTimeout},
     .state = Socket::kConnected},
    {.name = "serial_late_reply_between_requests",
     .link = Link::kSerial,
     .fault = Answers({{kLateReply, 3.3}}),
     .requests = {std::nullopt},
     .then_idle = 0.5,
     .events = {kEventReplyTimeout},
     .failure = "within 3 seconds"},

    // A scale that never answers: a request, and the opening's probe.
    {.name = "silent",
     .link = Link::kTcpClient,
     .fault = Silent,
     .requests = {std::nullopt},
     .events = {kEventReplyTimeout},
     .failure = "within 3 seconds",
     .state = Socket::kConnected},
    {.name = "accepts_and_never_answers",
     .link = Link::kTcpClient,
     .fault = [](FaultRig& r) { r.listener->replies.clear(); },
     .at_opening = true,
     .events = {kEventReplyTimeout},
     .failure = "within 3 seconds",
     .state = Socket::kClosed,
     .connect_status = 0,
     .timer_enabled = false},
    {.name = "serial_silent",
     .link = Link::kSerial,
     .fault = Silent,
     .requests = {std::nullopt},
     .events = {kEventReplyTimeout},
     .failure = "within 3 seconds"},

    // Openings that cannot succeed.
    {.name = "full_listen_backlog",
     .link = Link::kTcpClient,
     .fault = FullBacklog,
     .at_opening = true,
     .failure = "within 1 second",
     .state = Socket::kClosed,
     .connect_status = 0,
     .timer_enabled = false},
    {.name = "listening_port_taken",
     .link = Link::kTcpServer,
     .fault = PortTaken,
     .at_opening = true,
     .failure = "another program listens there",
     .state = Socket::kClosed,
     .connect_status = 0,
     .timer_enabled = false},
    {.name = "serial_port_held_by_another_program",
     .link = Link::kSerial,
     .fault = DeviceHeld,
     .at_opening = true,
     .failure = "in use by another program",
     .connect_status = 0,
     .timer_enabled = false},

    // Links lost mid-reply: the control closes them (and says why), and
    // with AutoReconnect opens them again by itself once it can.
    {.name = "serial_device_hangs_up_mid_reply",
     .link = Link::kSerial,
     .fault = Answers({{kReply.substr(0, 5), 0, End::kClose}}),
     .requests = {std::nullopt},
     .events = {kEventSerialError, kEventLinkClosed},
     .connect_status = 0,
     .timer_enabled = false,
     .recovery = Recovery::kNewDevice},
    {.name = "serial_device_removed_and_replaced",
     .link = Link::kSerial,
     .fault = Answers({{kReply.substr(0, 5), 0, End::kClose}}),
     .auto_reconnect = true,
     .requests = {std::nullopt},
     .events = {kEventSerialError, kEventLinkClosed, kEventReconnecting},
     .connect_status = 0,
     .timer_enabled = false,
     .recovery = Recovery::kAutomatic},
    {.name = "reset_mid_reply_and_reconnect",
     .link = Link::kTcpClient,
     .fault = Answers({{kReply.substr(0, 6), 0, End::kReset}}),
     .auto_reconnect = true,
     .requests = {std::nullopt},
     .events = {10054, kEventLinkClosed, kEventReconnecting},
     .failure = "Connection reset",
     .state = Socket::kClosed,
     .connect_status = 0,
     .timer_enabled = false,
     .recovery = Recovery::kAutomatic},
};

INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kolvar::testing
