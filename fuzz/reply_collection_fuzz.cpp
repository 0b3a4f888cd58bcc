// A reply arriving through the fake serial port or socket in random pieces
// on random passes of the message pump, with or without a link error: the
// collection ends and judges exactly as a plain model of its rules says,
// and leaves the control's state as it found it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kolvar/kolvar.h"
#include "protocol/framing.h"
#include "support/fake_host.h"
#include "support/kolvar_test_access.h"

namespace {

using kolvar::KolvarTestAccess;
using kolvar::testing::FakeHost;

// Far inside the 3 s time-out at the fake host's 1 ms a pass.
constexpr int kLastPass = 2000;

struct Script {
  std::map<int, std::string> bytes;  // delivered on that pass
  int error_pass = -1;               // a link error on that pass
};

struct Outcome {
  std::string reply;
  bool timed_out = false;
  int passes = 0;  // pumped, when it did not time out
};

// The collection's rules, pass by pass: look at what has arrived, then
// pump once, until the reply is complete or the wait was ended.
Outcome Model(const Script& s) {
  std::string arrived;
  std::string buffer;
  bool complete = false;
  int pass = 1;
  for (;; ++pass) {
    const std::size_t searched = buffer.empty() ? 0 : buffer.size() - 1;
    buffer += arrived;
    arrived.clear();
    complete =
        buffer.find(kolvar::tqs::kTerminator, searched) != std::string::npos;
    bool ended = complete || buffer.size() > kolvar::tqs::kMaxReplyBytes;
    if (!ended && pass > kLastPass + 1) return {"", true, 0};
    if (const auto it = s.bytes.find(pass); it != s.bytes.end()) {
      arrived += it->second;
    }
    if (pass == s.error_pass) ended = true;
    if (ended) break;
  }
  if (complete && buffer.front() == kolvar::tqs::kLf &&
      buffer.find('?') == std::string::npos) {
    return {buffer, false, pass};
  }
  return {"", false, pass};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool tcp = in.ConsumeBool();
  Script script;
  if (in.ConsumeBool()) script.error_pass = in.ConsumeIntegralInRange(1, 200);
  int pass = 0;
  while (in.remaining_bytes() > 0) {
    pass += in.ConsumeIntegralInRange(0, 8);
    if (pass < 1) pass = 1;
    if (pass > kLastPass) break;
    std::string piece;
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
      // A flood of one byte, to reach the collection's bound.
      piece.assign(in.ConsumeIntegralInRange<std::size_t>(1, 70000),
                   static_cast<char>(in.ConsumeIntegral<uint8_t>()));
    } else {
      piece = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(1, 24));
    }
    script.bytes[pass] += piece;
  }

  FakeHost host;
  kolvar::Kolvar k(host);
  k.InitProperties();
  host.SetClock(36000.0);
  k.SetOpMode(kolvar::kvAsync);
  kolvar::testing::ScriptedScale scale;
  scale.replies = {{'S', kolvar::testing::StatusReply("00")}};
  scale.Attach(host, *host.serial);
  scale.Attach(host, *host.socket);
  k.SetCommType(tcp ? kolvar::kvTCPClient : kolvar::kvRS232);
  int16_t open = kolvar::kTrue;
  if (k.ScaleOpen(open) != 1) __builtin_trap();
  host.serial->on_output = nullptr;
  host.socket->on_send = nullptr;
  host.events.clear();

  const int base = host.Passes();
  for (const auto& [at, bytes] : script.bytes) {
    host.OnPass(base + at, [&host, tcp, bytes = bytes] {
      if (tcp) {
        host.socket->Receive(bytes);
      } else {
        host.serial->Receive(bytes);
      }
    });
  }
  if (script.error_pass > 0) {
    host.OnPass(base + script.error_pass, [&host, tcp] {
      if (tcp) {
        host.socket->RaiseError(10054);
      } else {
        host.serial->RaiseCommEvent(1004);
      }
    });
  }

  const Outcome expected = Model(script);
  if (!KolvarTestAccess::SendCommand(k, "S\r")) __builtin_trap();
  const std::string reply = KolvarTestAccess::GetReply(k);
  if (reply != expected.reply) __builtin_trap();
  if (KolvarTestAccess::ExchangeOf(k).failed_replies() !=
      (reply.empty() ? 1 : 0)) {
    __builtin_trap();
  }
  if (KolvarTestAccess::ExchangeOf(k).Collecting() ||
      KolvarTestAccess::RequestInProgress(k) != kolvar::kFalse ||
      KolvarTestAccess::CommandGuard(k) != kolvar::kFalse) {
    __builtin_trap();
  }
  // Only the events this request raised: a time-out, or the link's error
  // when it came on a pass the collection pumped.
  std::vector<int16_t> events;
  if (expected.timed_out) {
    events.push_back(4);
  } else {
    if (host.Passes() - base != expected.passes) __builtin_trap();
    if (script.error_pass > 0 && script.error_pass <= expected.passes) {
      events.push_back(tcp ? 10054 : 5);
    }
  }
  if (host.events != events) __builtin_trap();
  return 0;
}
