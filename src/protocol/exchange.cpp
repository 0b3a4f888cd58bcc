#include "protocol/exchange.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "base/scope_exit.h"
#include "kolvar/error.h"
#include "kolvar/events.h"
#include "protocol/elapsed_time.h"
#include "protocol/framing.h"

namespace kolvar {

namespace {
constexpr double kReplyTimeoutSeconds = 3.0;
constexpr int16_t kFailureLimit = 3;
constexpr int16_t kMaxFailedReplies = 32767;

// A reply is a few dozen bytes; a buffer past a kilobyte is on its way to
// the bound, so it takes the bound and the byte that shows a flood at once
// and is never grown again, leaving no trail of outgrown blocks behind.
constexpr std::size_t kKeptBufferBytes = 1024;

void MakeRoom(std::string& buffer, std::size_t more) {
  const std::size_t needed = buffer.size() + more;
  if (needed > buffer.capacity() && needed > kKeptBufferBytes) {
    buffer.reserve(std::max(needed, tqs::kMaxReplyBytes + 1));
  }
}
}  // namespace

Exchange::Exchange(ExchangeClock& clock, TraceSink& trace,
                   std::function<Link*()> link,
                   std::function<void()> on_timeout)
    : clock_(clock),
      trace_(trace),
      link_(std::move(link)),
      on_timeout_(std::move(on_timeout)) {}

bool Exchange::Send(const std::string& command) {
  Link* const link = link_();
  if (link == nullptr) {
    failure_ = {error_number::kInvalidPropertyValue, "No link is named"};
    return false;
  }
  try {
    trace_.Bytes(TraceKind::kReceived, link->Discard());
    if (link->Send(command)) trace_.Bytes(TraceKind::kSent, command);
    CountOne(counters_.requests);
    sent_at_ = clock_.SteadySeconds();
    return true;
  } catch (const std::exception& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    failure_ = {error != nullptr ? error->number() : 0,
                std::string("The command could not be sent: ") + e.what()};
    return false;
  }
}

// One pass of a collection: take what the link holds, then judge the time.
// It takes no more than it can still hold before it counts as a flood; what
// is left waits in the link until the next command discards it.
void Exchange::Poll(ReplyCollection& c) {
  const std::size_t searched = c.buffer.empty() ? 0 : c.buffer.size() - 1;
  const std::size_t room = tqs::kMaxReplyBytes + 1 - c.buffer.size();
  if (Link* const link = link_(); link == nullptr) {
    c.buffer.clear();
    c.complete = true;
  } else if (const int32_t waiting = link->BytesWaiting(); waiting > 0) {
    const std::size_t before = c.buffer.size();
    MakeRoom(c.buffer, std::min(room, static_cast<std::size_t>(waiting)));
    link->Take(room, c.buffer);
    trace_.Bytes(TraceKind::kReceived,
                 std::string_view(c.buffer).substr(before));
  }
  if (!c.complete) {
    if (c.buffer.find(tqs::kTerminator, searched) != std::string::npos) {
      c.complete = true;
      c.completed_at = clock_.SteadySeconds();
    } else if (c.buffer.size() > tqs::kMaxReplyBytes) {
      c.waiting = false;  // a flood without a terminator is a failed reply
      CountOne(counters_.malformed_replies);
      failure_ = {0, "The scale sent more than " +
                         std::to_string(tqs::kMaxReplyBytes) +
                         " bytes without the end of a reply"};
    }
  }
  if (ElapsedSeconds(c.start, clock_.Timer()) > kReplyTimeoutSeconds) {
    c.waiting = false;
    CountOne(counters_.timeouts);
    failure_ = {kEventReplyTimeout,
                "The scale did not answer within 3 seconds (check the cable "
                "or the address, and the line settings)"};
    on_timeout_();
  }
}

// While it gathers, the host may sleep until something happens or the
// time-out is due; once it has ended, what is pending is handled without a
// wait.
void Exchange::Pump(const ReplyCollection& c) {
  if (!c.Gathering()) {
    clock_.DoEvents();
    return;
  }
  clock_.WaitForEvents(SecondsUntilElapsed(
      c.start, clock_.Timer(), kReplyTimeoutSeconds, Reached::kMoreThan));
}

Exchange::Collected Exchange::Collect() {
  ReplyCollection c;
  // The buffer of an earlier reply; a collection beneath this one that is
  // still gathering has it already, and this one starts a buffer of its own.
  c.buffer = std::move(spare_);
  c.buffer.clear();
  c.start = clock_.Timer();
  c.sent_at = sent_at_;
  ReplyCollection* const beneath = current_;
  current_ = &c;
  {
    ScopeExit restore([&] { current_ = beneath; });
    do {
      Poll(c);
      Pump(c);
    } while (c.Gathering());
  }
  Collected collected;
  if (!c.judged) collected.verdict = Judge(c);
  collected.reply = std::move(*c.judged);
  // A failure's buffer is not handed out.
  GiveBack(std::move(c.buffer));
  return collected;
}

void Exchange::GiveBack(std::string reply) {
  if (reply.capacity() > kKeptBufferBytes ||
      reply.capacity() <= spare_.capacity()) {
    return;
  }
  spare_ = std::move(reply);
  spare_.clear();
}

std::optional<Exchange::Verdict> Exchange::FinishBeneath() {
  while (current_ != nullptr && current_->Gathering()) {
    Poll(*current_);
    Pump(*current_);
  }
  if (current_ == nullptr || current_->judged) return std::nullopt;
  return Judge(*current_);
}

void Exchange::EndInProgress() {
  if (current_ != nullptr) current_->waiting = false;
}

void Exchange::TakeAndEndInProgress() {
  if (!Gathering()) return;
  Poll(*current_);
  EndInProgress();
}

// The outcome of a collection that has ended, counted once: a command that
// waited for a poll's collection judges it before its own exchange, so the
// failures are counted in the order they happened.
Exchange::Verdict Exchange::Judge(ReplyCollection& c) {
  c.judged.emplace();
  const bool framed =
      c.complete && !c.buffer.empty() && c.buffer.front() == tqs::kLf;
  if (framed && c.buffer.find('?') == std::string::npos) {
    *c.judged = std::move(c.buffer);
    failed_replies_ = 0;
    failure_ = {};
    CountOne(counters_.good_replies);
    counters_.round_trips.Add(c.completed_at - c.sent_at);
    return Verdict::kGood;
  }
  if (framed) {
    CountOne(counters_.refused_replies);
    failure_ = {0, "The scale refused the command (it answered \"?\")"};
  } else if (c.complete) {
    CountOne(counters_.malformed_replies);
    failure_ = {0,
                "The reply did not start with LF (a stray byte, or line "
                "settings that differ from the scale's)"};
  }
  if (failed_replies_ < kMaxFailedReplies) ++failed_replies_;
  return failed_replies_ >= kFailureLimit ? Verdict::kThirdFailure
                                          : Verdict::kFailed;
}

}  // namespace kolvar
