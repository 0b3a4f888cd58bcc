// The socket's and the serial port's reads and writes meeting EINTR, a
// spurious EAGAIN, short counts and errors, injected through the
// system-call seam exactly where a row says: every byte arrives or leaves
// once, and a failure is reported with its reason.
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/error.h"
#include "kolvar/posix_host.h"
#include "platform/posix/serial_port.h"
#include "platform/posix/socket.h"
#include "platform/posix/system_calls.h"
#include "posix/scripted_peer.h"

namespace kolvar::testing {
namespace {

// One call's fate: it fails with an errno, or moves at most so many bytes.
struct Fate {
  int error = 0;
  std::size_t at_most = 0;
};

class FaultyCalls : public SystemCalls {
 public:
  // The fates of the next reads (or receives), and of the next writes (or
  // sends), in order; the calls after them are the real ones.
  std::deque<Fate> in;
  std::deque<Fate> out;
  int used = 0;  // fates the calls met

  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    return Apply(in, size, [&](std::size_t n) {
      return SystemCalls::Read(fd, buffer, n);
    });
  }
  ssize_t Recv(int fd, void* buffer, std::size_t size, int flags) override {
    return Apply(in, size, [&](std::size_t n) {
      return SystemCalls::Recv(fd, buffer, n, flags);
    });
  }
  ssize_t Write(int fd, const void* buffer, std::size_t size) override {
    return Apply(out, size, [&](std::size_t n) {
      return SystemCalls::Write(fd, buffer, n);
    });
  }
  ssize_t Send(int fd, const void* buffer, std::size_t size,
               int flags) override {
    return Apply(out, size, [&](std::size_t n) {
      return SystemCalls::Send(fd, buffer, n, flags);
    });
  }

 private:
  template <typename Real>
  ssize_t Apply(std::deque<Fate>& fates, std::size_t size, Real real) {
    if (fates.empty()) return real(size);
    const Fate fate = fates.front();
    fates.pop_front();
    ++used;
    if (fate.error != 0) {
      errno = fate.error;
      return -1;
    }
    return real(std::min(size, fate.at_most));
  }
};

std::vector<Fate> Times(int n, Fate fate) { return std::vector<Fate>(n, fate); }
std::vector<Fate> Then(std::vector<Fate> a, const std::vector<Fate>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Fate kInterrupted{EINTR};
const Fate kNotNow{EAGAIN};
const Fate kOneByte{0, 1};

enum class Part { kSocket, kSerial };
enum class Way { kReceive, kSend };

struct SyscallRow {
  const char* name;
  Part part;
  Way way;
  std::vector<Fate> fates;
  // An errno that ends the transfer: the bytes before it are kept (when
  // receiving), and the failure says why. 0: all goes through.
  int error = 0;
  std::size_t kept = 0;  // bytes received before that error
};

void PrintTo(const SyscallRow& row, std::ostream* os) { *os << row.name; }

// Reply bytes and every byte value, with 0xFF (which the serial line
// doubles in its error marking) among them.
const std::string kPayload = [] {
  std::string s = "\n  12.34 lb\r\n00\r\x03";
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s + "\xFF\xFF\n00\r\x03";
}();
const std::string kCommands = "S\rW\rH\r";

// A component under test, the scale at its far end, and what each raised.
class Rig {
 public:
  explicit Rig(Part part) : part_(part) {
    if (part == Part::kSocket) {
      listener_ = std::make_unique<PeerListener>(host);
      listener_->replies.clear();  // it only takes note of the commands
      socket_ = std::make_unique<PosixSocket>(host.Reactor(), calls);
      socket_->SetOnError([this](int16_t number, const std::string&) {
        errors.push_back(number);
      });
    } else {
      pty_ = OpenPty();
      serial_peer_ =
          std::make_unique<ScriptedPeer>(host, std::exchange(pty_->master, -1));
      serial_peer_->replies.clear();
      const std::string path = pty_->slave_path;
      port_ = std::make_unique<PosixSerialPort>(
          host.Reactor(), [path](int16_t) { return path; }, calls);
      port_->SetOnComm([this] { errors.push_back(port_->CommEvent()); });
    }
  }

  void Open() {
    if (part_ == Part::kSerial) {
      port_->SetPortOpen(true);
      return;
    }
    socket_->SetRemoteHost("127.0.0.1");
    socket_->SetRemotePort(listener_->Port());
    socket_->Connect();
    ASSERT_TRUE(RunUntil(host, [&] {
      return socket_->State() == Socket::kConnected &&
             listener_->Peer() != nullptr;
    }));
  }
  void Reopen() {
    if (part_ == Part::kSerial) {
      port_->SetPortOpen(false);
    } else {
      socket_->Close();
    }
    Open();
  }
  ScriptedPeer& Peer() {
    return part_ == Part::kSocket ? *listener_->Peer() : *serial_peer_;
  }
  std::size_t Held() {
    return part_ == Part::kSocket
               ? static_cast<std::size_t>(socket_->BytesReceived())
               : static_cast<std::size_t>(port_->InBufferCount());
  }
  std::string Take() {
    if (part_ == Part::kSerial) return port_->Input();
    std::string data;
    socket_->GetData(data);
    return data;
  }
  void Send(const std::string& bytes) {
    if (part_ == Part::kSerial) {
      port_->SetOutput(bytes);
    } else {
      socket_->SendData(bytes);
    }
  }
  // The error a failed transfer reports, as the component numbers it.
  int32_t SendFailure() const {
    return part_ == Part::kSocket ? error_number::kNoBufferSpace
                                  : error_number::kPortUnavailable;
  }
  int16_t ReceiveFailure() const {
    return part_ == Part::kSocket ? error_number::kConnectionReset
                                  : SerialPort::kEventDcb;
  }

  PosixHost host;
  FaultyCalls calls;
  std::vector<int16_t> errors;  // Error numbers, or OnComm codes

 private:
  Part part_;
  std::unique_ptr<PeerListener> listener_;
  std::unique_ptr<PosixSocket> socket_;
  std::unique_ptr<PtyPair> pty_;
  std::unique_ptr<ScriptedPeer> serial_peer_;
  std::unique_ptr<PosixSerialPort> port_;
};

class SystemCallFaults : public ::testing::TestWithParam<SyscallRow> {};

TEST_P(SystemCallFaults, EveryByteOnceAndEveryFailureSaid) {
  const SyscallRow& row = GetParam();
  Rig r(row.part);
  r.Open();
  if (row.way == Way::kReceive) {
    r.calls.in.assign(row.fates.begin(), row.fates.end());
    r.Peer().Write(kPayload);
    const std::size_t expected = row.error == 0 ? kPayload.size() : row.kept;
    EXPECT_TRUE(RunUntil(r.host, [&] { return r.Held() >= expected; }));
    r.host.RunFor(0.05);  // and nothing more, nor twice
    EXPECT_EQ(r.Take(), kPayload.substr(0, expected));
    if (row.error == 0) {
      EXPECT_TRUE(r.errors.empty());
    } else {
      EXPECT_TRUE(RunUntil(r.host, [&] { return !r.errors.empty(); }));
      EXPECT_EQ(r.errors, (std::vector<int16_t>{r.ReceiveFailure()}));
    }
  } else {
    r.calls.out.assign(row.fates.begin(), row.fates.end());
    if (row.error == 0) {
      r.Send(kCommands);
      EXPECT_TRUE(
          RunUntil(r.host, [&] { return r.Peer().commands.size() >= 3; }));
      r.host.RunFor(0.05);
      EXPECT_EQ(r.Peer().commands, "SWH");
      EXPECT_TRUE(r.errors.empty());
    } else {
      try {
        r.Send(kCommands);
        ADD_FAILURE() << "the send succeeded";
      } catch (const ComponentError& e) {
        EXPECT_EQ(e.number(), r.SendFailure());
        EXPECT_NE(std::string(e.what()).find(std::strerror(row.error)),
                  std::string::npos)
            << e.what();
      }
      r.host.RunFor(0.05);
      EXPECT_EQ(r.Peer().commands, "") << "sent after all";
      // The socket also reports it as its connection's error.
      EXPECT_EQ(r.errors,
                row.part == Part::kSocket
                    ? std::vector<int16_t>{error_number::kNoBufferSpace}
                    : std::vector<int16_t>{});
    }
  }
  // Each fate was met: a long list of one-byte calls at least for most of
  // the bytes.
  EXPECT_GE(r.calls.used,
            std::min<int>(static_cast<int>(row.fates.size()), 250));

  // Opened again where the fault broke it, the component carries bytes.
  r.calls.in.clear();
  r.calls.out.clear();
  if (row.error != 0) r.Reopen();
  r.errors.clear();
  const std::string commands_before = r.Peer().commands;
  r.Send("Z\r");
  r.Peer().Write("\n00\r\x03");
  EXPECT_TRUE(RunUntil(r.host, [&] {
    return r.Held() >= 5 && r.Peer().commands.size() > commands_before.size();
  }));
  EXPECT_EQ(r.Take(), "\n00\r\x03");
  EXPECT_EQ(r.Peer().commands, commands_before + "Z");
  EXPECT_TRUE(r.errors.empty());
}

const SyscallRow kRows[] = {
    {"socket_receive_interrupted", Part::kSocket, Way::kReceive,
     Times(3, kInterrupted)},
    {"socket_receive_not_now",
     Part::kSocket,
     Way::kReceive,
     {kNotNow, kNotNow}},
    {"socket_receive_one_byte_at_a_time", Part::kSocket, Way::kReceive,
     Times(300, kOneByte)},
    {"socket_receive_reset_after_some",
     Part::kSocket,
     Way::kReceive,
     {Fate{0, 7}, Fate{ECONNRESET}},
     ECONNRESET,
     7},
    {"socket_send_interrupted", Part::kSocket, Way::kSend,
     Times(3, kInterrupted)},
    {"socket_send_not_now", Part::kSocket, Way::kSend, {kNotNow, kNotNow}},
    {"socket_send_one_byte_at_a_time", Part::kSocket, Way::kSend,
     Times(6, kOneByte)},
    {"socket_send_short_then_not_now",
     Part::kSocket,
     Way::kSend,
     {Fate{0, 3}, kNotNow, kInterrupted, Fate{0, 1}}},
    {"socket_send_no_space", Part::kSocket, Way::kSend, {Fate{ENOSPC}}, ENOSPC},
    {"serial_read_interrupted", Part::kSerial, Way::kReceive,
     Times(3, kInterrupted)},
    {"serial_read_not_now", Part::kSerial, Way::kReceive, {kNotNow, kNotNow}},
    // One byte a pass: a doubled 0xFF is split across two reads.
    {"serial_read_one_byte_a_pass", Part::kSerial, Way::kReceive,
     [] {
       std::vector<Fate> fates;
       for (int i = 0; i < 400; ++i) fates = Then(fates, {kOneByte, kNotNow});
       return fates;
     }()},
    {"serial_read_fails_after_some",
     Part::kSerial,
     Way::kReceive,
     {Fate{0, 7}, Fate{EIO}},
     EIO,
     7},
    {"serial_write_interrupted", Part::kSerial, Way::kSend,
     Times(3, kInterrupted)},
    {"serial_write_not_now", Part::kSerial, Way::kSend, {kNotNow, kNotNow}},
    {"serial_write_one_byte_at_a_time", Part::kSerial, Way::kSend,
     Times(6, kOneByte)},
    {"serial_write_short_then_not_now",
     Part::kSerial,
     Way::kSend,
     {Fate{0, 3}, kNotNow, kInterrupted, Fate{0, 1}}},
    {"serial_write_no_space",
     Part::kSerial,
     Way::kSend,
     {Fate{ENOSPC}},
     ENOSPC},
};

INSTANTIATE_TEST_SUITE_P(Rows, SystemCallFaults, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kolvar::testing
