// One request on the wire: send a command, collect and judge its reply.
#include <exception>

#include "base/scope_exit.h"
#include "control/kolvar_impl.h"
#include "protocol/elapsed_time.h"
#include "protocol/framing.h"
#include "protocol/reply_collection.h"

namespace kolvar {

namespace {
constexpr double kReplyTimeoutSeconds = 3.0;
constexpr int16_t kFailureLimit = 3;
constexpr int16_t kMaxFailedReplies = 32767;
}  // namespace

void Kolvar::Impl::WaitSeconds(float seconds) {
  const float start = host_.Timer();
  do {
    host_.DoEvents();
  } while (ElapsedSeconds(start, host_.Timer()) < seconds);
}

bool Kolvar::Impl::SendCommand(const std::string& command) {
  try {
    switch (comm_type_) {
      case kvRS232:
        MSComm1->SetInBufferCount(0);
        MSComm1->SetOutBufferCount(0);
        MSComm1->SetOutput(command);
        TraceBytes(TraceKind::kSent, command);
        break;
      case kvTCPClient:
      case kvTCPServer:
        // What arrived unasked, such as a reply that came after its own
        // request timed out, must not pass for this command's reply, also
        // when the peer has closed since.
        if (Winsock1->BytesReceived() > 0) {
          std::string stale;
          Winsock1->GetData(stale);
          TraceBytes(TraceKind::kReceived, stale);
        }
        if (Winsock1->State() == Socket::kConnected) {
          Winsock1->SendData(command);
          TraceBytes(TraceKind::kSent, command);
        }
        break;
      default:
        RequestFailed(error_number::kInvalidPropertyValue,
                      "CommType " + std::to_string(comm_type_) +
                          " names no link (0 RS-232, 1 TCP client, 2 TCP "
                          "server)");
        return false;
    }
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
void Kolvar::Impl::PollCollection(ReplyCollection& c) {
  const std::size_t searched = c.buffer.empty() ? 0 : c.buffer.size() - 1;
  switch (comm_type_) {
    case kvRS232:
      if (MSComm1->InBufferCount() > 0) {
        const std::string data = MSComm1->Input();
        TraceBytes(TraceKind::kReceived, data);
        c.buffer += data;
      }
      break;
    case kvTCPClient:
    case kvTCPServer:
      if (Winsock1->BytesReceived() > 0) {
        std::string data;
        Winsock1->GetData(data);
        TraceBytes(TraceKind::kReceived, data);
        c.buffer += data;
      }
      break;
    default:
      c.buffer.clear();
      c.complete = true;
      break;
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
  MSComm1->SetInputLen(0);
  c.start = host_.Timer();
  c.sent_at = request_sent_at_;
  ReplyCollection* const beneath = collection_;
  collection_ = &c;
  {
    ScopeExit restore([&] { collection_ = beneath; });
    do {
      PollCollection(c);
      host_.DoEvents();
    } while (c.Gathering());
  }

  if (!c.judged) JudgeCollection(c);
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
    int16_t close = kFalse;
    ScaleOpen(close);
    CountOne(counters_.closings);
    SetScaleCommEvent(kEventLinkClosed);
    RaiseOnScaleComm();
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
    host_.DoEvents();
  }
  if (collection_ != nullptr && !collection_->judged) {
    JudgeCollection(*collection_);
  }
}

}  // namespace kolvar
