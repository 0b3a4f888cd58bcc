// The exchange on its own: a fake link whose reply arrives on the clock's
// passes, a fake clock, a list for the trace; no control behind it.
#include <gtest/gtest.h>

#include <utility>

#include "kolvar/events.h"
#include "protocol/exchange.h"

namespace kolvar {
namespace {

// Drives an Exchange through Send and Collect over in-memory fakes and checks its verdicts,
// counters, trace and nested collections. Bench wires the fakes to the exchange; its Ask loads a
// reply, sends and collects in one go. FakeLink puts the reply among its waiting bytes during
// Send, so a Collect normally finds it at once. Time moves when FakeClock makes a pass or a test
// changes it, so a silent link reaches the 3 second limit without real waiting.
struct FakeClock final : ExchangeClock {
  float Timer() override { return static_cast<float>(now); }
  double SteadySeconds() override { return now; }
  // Moves at most 0.1 s a pass: asked for 3 s at 1000, it returns at 1000.1, so the caller has to
  // look again and a test can act in between.
  void WaitForEvents(double seconds) override { Pass(std::min(seconds, 0.1)); }
  void DoEvents() override { Pass(0); }
  void Pass(double seconds) {
    now += seconds;
    // Runs after the time has moved, so the hook sees the new reading and may deliver bytes or
    // call back into the exchange.
    if (on_pass) on_pass();
  }
  double now = 1000;
  std::function<void()> on_pass;
};

struct FakeLink final : Link {
  std::string Discard() override { return std::exchange(waiting, {}); }
  bool Send(const std::string& bytes) override {
    sent.push_back(bytes);
    waiting += reply;
    return true;
  }
  int32_t BytesWaiting() override {
    return static_cast<int32_t>(waiting.size());
  }
  void Take(std::size_t most, std::string& buffer) override {
    const std::string taken = waiting.substr(0, most);
    waiting.erase(0, taken.size());
    buffer += taken;
  }
  bool Open(LinkOpening&) override { return true; }
  void Close() override {}
  Progress Begin(LinkOpening&) override { return Progress::kOpen; }
  Progress Check(LinkOpening&) override { return Progress::kOpen; }
  int32_t CheckIntervalMs() const override { return 0; }

  std::string reply;  // what the scale answers to each command
  std::string waiting;
  std::vector<std::string> sent;
};

struct ListSink final : TraceSink {
  void Bytes(TraceKind kind, std::string_view bytes) override {
    lines.push_back((kind == TraceKind::kSent ? "> " : "< ") +
                    std::string(bytes));
  }
  void Event(int16_t) override {}
  std::vector<std::string> lines;
};

struct Bench {
  FakeClock clock;
  FakeLink link;
  ListSink trace;
  bool linked = true;
  int timeouts_told = 0;
  // Declared last because it is built from the clock, trace and link above it. The lambda looks
  // the link up anew, so a test can clear linked after the Bench exists.
  Exchange exchange{clock, trace, [this] { return linked ? &link : nullptr; },
                    [this] { ++timeouts_told; }};

  Exchange::Collected Ask(const std::string& reply) {
    link.reply = reply;
    EXPECT_TRUE(exchange.Send("S\r"));
    return exchange.Collect();
  }
};

TEST(ExchangePart, EachReplyGetsItsVerdictAndCount) {
  using V = Exchange::Verdict;
  struct Case {
    const char* name;
    std::string reply;
    V verdict;
    std::string why;
  } cases[] = {
      {"good", "\n00\r\x03", V::kGood, ""},
      {"refused", "\n?\r\x03", V::kFailed,
       "The scale refused the command (it answered \"?\")"},
      {"no LF", "00\r\x03", V::kFailed,
       "The reply did not start with LF (a stray byte, or line settings that "
       "differ from the scale's)"},
      {"silent", "", V::kFailed,
       "The scale did not answer within 3 seconds (check the cable or the "
       "address, and the line settings)"},
  };
  for (const Case& c : cases) {
    Bench b;
    const Exchange::Collected got = b.Ask(c.reply);
    ASSERT_TRUE(got.verdict) << c.name;
    EXPECT_EQ(*got.verdict, c.verdict) << c.name;
    EXPECT_EQ(got.reply, c.verdict == V::kGood ? c.reply : "") << c.name;
    EXPECT_EQ(b.exchange.failure().reason, c.why) << c.name;
    EXPECT_EQ(b.exchange.failed_replies(), c.verdict == V::kGood ? 0 : 1)
        << c.name;
    EXPECT_EQ(b.timeouts_told, c.reply.empty() ? 1 : 0) << c.name;
    const LinkCounters& n = b.exchange.counters();
    EXPECT_EQ(n.requests, 1) << c.name;
    // The four outcome counters add up to 1, so the request has landed in exactly one of them.
    EXPECT_EQ(
        n.good_replies + n.refused_replies + n.malformed_replies + n.timeouts,
        1)
        << c.name;
  }
}

TEST(ExchangePart, TheThirdFailureInARowIsItsOwnVerdictAndAGoodReplyResets) {
  Bench b;
  EXPECT_EQ(*b.Ask("\n?\r\x03").verdict, Exchange::Verdict::kFailed);
  EXPECT_EQ(*b.Ask("\n?\r\x03").verdict, Exchange::Verdict::kFailed);
  EXPECT_EQ(*b.Ask("\n?\r\x03").verdict, Exchange::Verdict::kThirdFailure);
  EXPECT_EQ(*b.Ask("\n00\r\x03").verdict, Exchange::Verdict::kGood);
  EXPECT_EQ(b.exchange.failed_replies(), 0);
  EXPECT_EQ(b.exchange.failure().reason, "");
}

TEST(ExchangePart, ItTracesWhatPassesAndTimesTheRoundTrip) {
  Bench b;
  b.link.waiting = "late";
  b.link.reply = "\n00\r\x03";
  ASSERT_TRUE(b.exchange.Send("S\r"));
  // The command went out at 1000 and the reply is collected at 1000.25; both are exact in binary,
  // so the round trip is 0.25.
  b.clock.now += 0.25;
  EXPECT_EQ(b.exchange.Collect().reply, "\n00\r\x03");
  EXPECT_EQ(b.trace.lines,
            (std::vector<std::string>{"< late", "> S\r", "< \n00\r\x03"}));
  EXPECT_DOUBLE_EQ(b.exchange.counters().round_trips.Last(), 0.25);
}

TEST(ExchangePart, ACommandDuringTheWaitJudgesTheCollectionBeneathFirst) {
  Bench b;
  b.link.reply = "\n?\r\x03";
  ASSERT_TRUE(b.exchange.Send("W\r"));
  b.link.waiting.clear();  // the reply comes on the first pass
  std::optional<Exchange::Verdict> beneath;
  bool asked = false;
  b.clock.on_pass = [&] {
    // Any further pass finds asked already set and returns, so the hook cannot call FinishBeneath
    // from within itself.
    if (std::exchange(asked, true)) return;
    b.link.waiting = b.link.reply;
    beneath = b.exchange.FinishBeneath();
  };
  const Exchange::Collected outer = b.exchange.Collect();
  ASSERT_TRUE(beneath);
  EXPECT_EQ(*beneath, Exchange::Verdict::kFailed);
  EXPECT_FALSE(outer.verdict) << "judged once, beneath";
  EXPECT_EQ(b.exchange.failed_replies(), 1);
}

TEST(ExchangePart, WithNoLinkNamedNothingIsSentAndTheCollectionEnds) {
  Bench b;
  b.linked = false;
  EXPECT_FALSE(b.exchange.Send("S\r"));
  EXPECT_EQ(b.exchange.counters().requests, 0);
  // Collect is called although Send failed: it must end with a failed verdict, not stay open
  // waiting for a link that is not there.
  const Exchange::Collected got = b.exchange.Collect();
  EXPECT_EQ(*got.verdict, Exchange::Verdict::kFailed);
  EXPECT_FALSE(b.exchange.Collecting());
}

}  // namespace
}  // namespace kolvar
