// One request on the wire: a command sent on the link in force, its reply
// collected and judged. The exchange keeps the collections under way, the
// failed replies in a row, the request's timing, the counters and why the
// last request failed; what a verdict means for the link is the control's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kolvar/failure.h"
#include "links/link.h"
#include "protocol/link_counters.h"
#include "protocol/reply_collection.h"
#include "trace/trace_sink.h"

namespace kolvar {

// The host's clocks and waits, as the exchange needs them.
class ExchangeClock {
 public:
  virtual ~ExchangeClock() = default;
  // Seconds since midnight, in single precision: the reply's time-out.
  virtual float Timer() = 0;
  // Seconds on a clock that never steps: round trips.
  virtual double SteadySeconds() = 0;
  // Sleeps until something happens or the seconds are over, handling it.
  virtual void WaitForEvents(double seconds) = 0;
  virtual void DoEvents() = 0;
};

class Exchange {
 public:
  enum class Verdict { kGood, kFailed, kThirdFailure };
  struct Collected {
    std::string reply;  // empty for a failure
    // None when a command that ran during the wait judged it already.
    std::optional<Verdict> verdict;
  };

  // link: the link in force at each step, nullptr when none is named.
  // on_timeout runs once the time-out is counted; what it throws passes.
  Exchange(ExchangeClock& clock, TraceSink& trace, std::function<Link*()> link,
           std::function<void()> on_timeout);

  // False, with the reason kept, when the command could not be sent; the
  // control names the link first, and tells why when none is named.
  bool Send(const std::string& command);
  // Gathers the reply to the command sent last, letting events in.
  Collected Collect();
  // A reply that Collect handed out, done with: its buffer gathers the next
  // one, so a request in the steady state allocates nothing.
  void GiveBack(std::string reply);
  // A command must not share the link with an update request whose reply
  // is still being gathered beneath it on the stack: that collection
  // cannot run again until this wait returns, so the wait gathers for it.
  // The verdict, if this judged it.
  std::optional<Verdict> FinishBeneath();

  bool Collecting() const { return current_ != nullptr; }
  bool Gathering() const {
    return current_ != nullptr && current_->Gathering();
  }
  // A link event ends the collection in progress, if there is one.
  void EndInProgress();
  // Takes what the link holds into the collection gathering now, then ends
  // it: what came before a peer's close may be the whole reply.
  void TakeAndEndInProgress();

  // Why the last request failed; cleared by a good reply.
  const Failure& failure() const { return failure_; }
  void Fail(Failure failure) { failure_ = std::move(failure); }
  int16_t failed_replies() const { return failed_replies_; }
  // A new link, or a probe whose failure must not close it again.
  void set_failed_replies(int16_t count) { failed_replies_ = count; }
  LinkCounters& counters() { return counters_; }
  const LinkCounters& counters() const { return counters_; }

 private:
  void Poll(ReplyCollection& c);
  void Pump(const ReplyCollection& c);
  Verdict Judge(ReplyCollection& c);

  ExchangeClock& clock_;
  TraceSink& trace_;
  std::function<Link*()> link_;
  std::function<void()> on_timeout_;
  // The collection gathering a reply now; at most one at a time.
  ReplyCollection* current_ = nullptr;
  int16_t failed_replies_ = 0;
  double sent_at_ = 0;
  // The buffer the next collection gathers in.
  std::string spare_;
  Failure failure_;
  LinkCounters counters_;
};

}  // namespace kolvar
