// The control's side of a request: the link the exchange uses, the waits,
// what a verdict does to the link, and the failures it keeps.
#include <exception>

#include "control/kolvar_impl.h"
#include "protocol/elapsed_time.h"

namespace kolvar {

// Events are let in at least once, even for zero seconds, because the time is tested after the
// wait. The remaining time is worked out again on each pass, since a host may return from
// WaitForEvents early.
void Kolvar::Impl::WaitSeconds(float seconds) {
  const float start = host_.Timer();
  float now = start;
  do {
    host_.WaitForEvents(
        SecondsUntilElapsed(start, now, seconds, Reached::kAtLeast));
    now = host_.Timer();
  } while (ElapsedSeconds(start, now) < seconds);
}

// The condition is asked before any waiting, so if it already holds, or if the time is zero, no
// events are let in. Nothing is returned: a caller that must tell success from a timeout has to
// test the condition again.
void Kolvar::Impl::WaitSecondsUntil(float seconds,
                                    const std::function<bool()>& done) {
  const float start = host_.Timer();
  float now = start;
  while (!done() && ElapsedSeconds(start, now) < seconds) {
    host_.WaitForEvents(
        SecondsUntilElapsed(start, now, seconds, Reached::kAtLeast));
    now = host_.Timer();
  }
}

bool Kolvar::Impl::SendCommand(const std::string& command) {
  if (LinkOf(comm_type_) == nullptr) {
    RequestFailed(error_number::kInvalidPropertyValue,
                  "CommType " + std::to_string(comm_type_) +
                      " names no link (0 RS-232, 1 TCP client, 2 TCP "
                      "server)");
    return false;
  }
  return exchange_.Send(command);
}

void Kolvar::Impl::OnReplyTimeout() {
  SetScaleCommEvent(kEventReplyTimeout);
  // The request is marked as over before the event is raised, so the handler does not find it
  // still in progress.
  request_in_progress_ = kFalse;
  RaiseOnScaleComm();
}

std::string Kolvar::Impl::GetReply() {
  Exchange::Collected collected = exchange_.Collect();
  // The reply is already held in the local result, so a verdict that closes the link cannot take
  // it away.
  if (collected.verdict) ActOnVerdict(*collected.verdict);
  // DropLink puts itself off while a reply is being gathered and only sets the flag; the closing
  // is made up for here, once no collection is left.
  if (drop_pending_ && !exchange_.Collecting()) DropLink();
  return std::move(collected.reply);
}

void Kolvar::Impl::FinishCollectionsBeneath() {
  if (const auto verdict = exchange_.FinishBeneath()) ActOnVerdict(*verdict);
}

// A good reply starts the pauses of a later reconnection afresh; the third
// failed reply in a row closes the link, and opens it again if asked.
void Kolvar::Impl::ActOnVerdict(Exchange::Verdict verdict) {
  if (verdict == Exchange::Verdict::kGood) {
    reconnector_.ResetPause();
    return;
  }
  if (verdict != Exchange::Verdict::kThirdFailure) return;
  // Taken before ScaleOpen changes the status: a link that was not open gets neither the failure
  // text nor a reconnection.
  const bool was_open = connect_status_ == 1;
  if (was_open) {
    const Failure why = exchange_.failure();
    LinkFailed(Failure::Stage::kLink, why.number,
               "The link was closed after three failed replies in a row (" +
                   why.reason + ")");
  }
  int16_t close = kFalse;
  ScaleOpen(close);
  CountOne(exchange_.counters().closings);
  SetScaleCommEvent(kEventLinkClosed);
  RaiseOnScaleComm();
  // The handler has run by now and may have opened the link again; ReconnectAfterClosing then
  // finds the status no longer 0 and does nothing.
  if (was_open) ReconnectAfterClosing();
}

void Kolvar::Impl::RequestFailed(int32_t number, std::string text) {
  exchange_.Fail({number, std::move(text)});
}

void Kolvar::Impl::LinkFailed(Failure::Stage stage, int32_t number,
                              std::string text) {
  link_error_ = {number, std::move(text), stage};
  // While a reply is being gathered, the link's failure is also the reason that request failed.
  if (exchange_.Collecting()) exchange_.Fail(link_error_);
}

void Kolvar::Impl::LinkFailed(Failure::Stage stage,
                              const std::exception& error) {
  // Only the library's own Error carries a number; any other exception is kept with number 0 and
  // its text.
  const auto* known = dynamic_cast<const Error*>(&error);
  LinkFailed(stage, known != nullptr ? known->number() : 0, error.what());
}

}  // namespace kolvar
