// One request on the wire: send a command, collect and judge its reply.
#include <algorithm>
#include <exception>

#include "base/scope_exit.h"
#include "control/kolvar_impl.h"
#include "links/back_off.h"
#include "protocol/elapsed_time.h"
#include "protocol/framing.h"
#include "protocol/reply_collection.h"

namespace kolvar {

namespace {
constexpr double kReplyTimeoutSeconds = 3.0;
constexpr int16_t kFailureLimit = 3;
constexpr int16_t kMaxFailedReplies = 32767;
// A reply is a few dozen bytes; a buffer past a kilobyte is on its way to
// the bound, so it takes the bound and the byte that shows a flood at once
// and is never grown again, leaving no trail of outgrown blocks behind.
void Append(std::string& buffer, std::string data) {
  if (buffer.empty()) {
    buffer = std::move(data);
    return;
  }
  const std::size_t needed = buffer.size() + data.size();
  if (needed > buffer.capacity() && needed > 1024) {
    buffer.reserve(std::max(needed, tqs::kMaxReplyBytes + 1));
  }
  buffer += data;
}

// The pump of one pass of a collection: while it gathers, the host may sleep
// until something happens or the time-out is due; once it has ended, what is
// pending is handled without a wait.
void PumpCollection(Host& host, const ReplyCollection& c) {
  if (!c.Gathering()) {
    host.DoEvents();
    return;
  }
  host.WaitForEvents(SecondsUntilElapsed(
      c.start, host.Timer(), kReplyTimeoutSeconds, Reached::kMoreThan));
}
}  // namespace

void Kolvar::Impl::WaitSeconds(float seconds) {
  const float start = host_.Timer();
  float now = start;
  do {
    host_.WaitForEvents(
        SecondsUntilElapsed(start, now, seconds, Reached::kAtLeast));
    now = host_.Timer();
  } while (ElapsedSeconds(start, now) < seconds);
}

bool Kolvar::Impl::SendCommand(const std::string& command) {
  Link* const link = LinkOf(comm_type_);
  if (link == nullptr) {
    RequestFailed(error_number::kInvalidPropertyValue,
                  "CommType " + std::to_string(comm_type_) +
                      " names no link (0 RS-232, 1 TCP client, 2 TCP "
                      "server)");
    return false;
  }
  try {
    trace_.Bytes(TraceKind::kReceived, link->Discard());
    if (link->Send(command)) trace_.Bytes(TraceKind::kSent, command);
    CountOne(counters_.requests);
    request_sent_at_ = SteadySeconds();
    return true;
  } catch (const std::exception& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    RequestFailed(error != nullptr ? error->number() : 0,
                  std::string("The command could not be sent: ") + e.what());
    return false;
  }
}

// One pass of a collection: take what the link holds, then judge the time.
// It takes no more than it can still hold before it counts as a flood; what
// is left waits in the link until the next command discards it.
void Kolvar::Impl::PollCollection(ReplyCollection& c) {
  const std::size_t searched = c.buffer.empty() ? 0 : c.buffer.size() - 1;
  const std::size_t room = tqs::kMaxReplyBytes + 1 - c.buffer.size();
  if (Link* const link = LinkOf(comm_type_); link == nullptr) {
    c.buffer.clear();
    c.complete = true;
  } else if (link->BytesWaiting() > 0) {
    std::string data = link->Take(room);
    trace_.Bytes(TraceKind::kReceived, data);
    Append(c.buffer, std::move(data));
  }
  if (!c.complete) {
    if (c.buffer.find(tqs::kTerminator, searched) != std::string::npos) {
      c.complete = true;
      c.completed_at = SteadySeconds();
    } else if (c.buffer.size() > tqs::kMaxReplyBytes) {
      c.waiting = false;  // a flood without a terminator is a failed reply
      CountOne(counters_.malformed_replies);
      RequestFailed(0, "The scale sent more than " +
                           std::to_string(tqs::kMaxReplyBytes) +
                           " bytes without the end of a reply");
    }
  }
  if (ElapsedSeconds(c.start, host_.Timer()) > kReplyTimeoutSeconds) {
    c.waiting = false;
    CountOne(counters_.timeouts);
    RequestFailed(kEventReplyTimeout,
                  "The scale did not answer within 3 seconds (check the "
                  "cable or the address, and the line settings)");
    SetScaleCommEvent(kEventReplyTimeout);
    request_in_progress_ = kFalse;
    RaiseOnScaleComm();
  }
}

std::string Kolvar::Impl::GetReply() {
  ReplyCollection c;
  c.start = host_.Timer();
  c.sent_at = request_sent_at_;
  ReplyCollection* const beneath = collection_;
  collection_ = &c;
  {
    ScopeExit restore([&] { collection_ = beneath; });
    do {
      PollCollection(c);
      PumpCollection(host_, c);
    } while (c.Gathering());
  }

  if (!c.judged) JudgeCollection(c);
  if (drop_pending_ && collection_ == nullptr) DropLink();
  return *c.judged;
}

// The outcome of a collection that has ended, counted once: a command that
// waited for a poll's collection judges it before its own exchange, so the
// failures are counted in the order they happened.
void Kolvar::Impl::JudgeCollection(ReplyCollection& c) {
  c.judged.emplace();
  const bool framed =
      c.complete && !c.buffer.empty() && c.buffer.front() == tqs::kLf;
  if (framed && c.buffer.find('?') == std::string::npos) {
    *c.judged = std::move(c.buffer);
    failed_replies_ = 0;
    request_failure_ = {};
    reconnect_pause_ms_ = kFirstReconnectPauseMs;
    CountOne(counters_.good_replies);
    counters_.round_trips.Add(c.completed_at - c.sent_at);
  } else {
    if (framed) {
      CountOne(counters_.refused_replies);
      RequestFailed(0, "The scale refused the command (it answered \"?\")");
    } else if (c.complete) {
      CountOne(counters_.malformed_replies);
      RequestFailed(0,
                    "The reply did not start with LF (a stray byte, or "
                    "line settings that differ from the scale's)");
    }
    if (failed_replies_ < kMaxFailedReplies) ++failed_replies_;
  }

  if (failed_replies_ >= kFailureLimit) {
    const bool was_open = connect_status_ == 1;
    if (was_open) {
      LinkFailed(Failure::Stage::kLink, request_failure_.number,
                 "The link was closed after three failed replies in a row (" +
                     request_failure_.reason + ")");
    }
    int16_t close = kFalse;
    ScaleOpen(close);
    CountOne(counters_.closings);
    SetScaleCommEvent(kEventLinkClosed);
    RaiseOnScaleComm();
    if (was_open) ReconnectAfterClosing();
  }
}

void Kolvar::Impl::RequestFailed(int32_t number, std::string text) {
  request_failure_ = {number, std::move(text)};
}

void Kolvar::Impl::LinkFailed(Failure::Stage stage, int32_t number,
                              std::string text) {
  link_error_ = {number, std::move(text), stage};
  if (collection_ != nullptr) request_failure_ = link_error_;
}

void Kolvar::Impl::LinkFailed(Failure::Stage stage,
                              const std::exception& error) {
  const auto* known = dynamic_cast<const Error*>(&error);
  LinkFailed(stage, known != nullptr ? known->number() : 0, error.what());
}

void Kolvar::Impl::EndCollectionInProgress() {
  if (collection_ != nullptr) collection_->waiting = false;
}

// A command must not share the link with an update request whose reply is
// still being gathered beneath it on the stack: that collection cannot run
// again until this wait returns, so the wait gathers for it.
void Kolvar::Impl::FinishCollectionsBeneath() {
  while (collection_ != nullptr && collection_->Gathering()) {
    PollCollection(*collection_);
    PumpCollection(host_, *collection_);
  }
  if (collection_ != nullptr && !collection_->judged) {
    JudgeCollection(*collection_);
  }
}

}  // namespace kolvar
