// The host's scale commands and the update loop's weight requests.
#include "base/scope_exit.h"
#include "control/kolvar_impl.h"
#include "protocol/framing.h"

namespace kolvar {

namespace {
constexpr int32_t kStatusReply = 1;
constexpr int32_t kWeightAndStatusReply = 2;
}  // namespace

bool Kolvar::Impl::RunExchange(char letter, int32_t reply_kind) {
  if (!SendCommand(tqs::Command(letter))) return false;
  std::string reply = GetReply();
  // Its buffer gathers the next reply, also when a handler throws.
  ScopeExit give_back([&] { exchange_.GiveBack(std::move(reply)); });
  if (reply.empty()) return false;
  reading_.Process(reply, reply_kind);
  return true;
}

// Only the reconnection's own probe talks to a link being opened again,
// and nothing to a link found lost that is about to be closed.
bool Kolvar::Impl::RefusedWhileLinkDown() {
  if (drop_pending_) {
    RequestFailed(link_error_.number, link_error_.reason);
    return true;
  }
  if (!Reconnecting() ||
      (reconnector_.phase() == Reconnector::Phase::kProbing &&
       command_guard_ != kTrue)) {
    return false;
  }
  RequestFailed(kEventReconnecting,
                "The link is down and the control is opening it again (" +
                    link_error_.reason + "); try once it is back");
  return true;
}

bool Kolvar::Impl::RunCommand(char letter, int32_t reply_kind) {
  if (RefusedWhileLinkDown()) return false;
  if (command_guard_ == kTrue) {
    RequestFailed(0, "Another scale command is running");
    return false;
  }
  command_guard_ = kTrue;
  ScopeExit end_of_request([this] {
    command_guard_ = kFalse;
    request_in_progress_ = kFalse;
    if (!LoopHeld()) timWtLoop->SetEnabled(true);
  });
  // Only an event handled meanwhile can clear the flag: sleep until one.
  while (request_in_progress_ == kTrue) {
    host_.WaitForEvents(Host::kNoTimeLimit);
  }
  FinishCollectionsBeneath();
  // The collection waited for may have found the link gone.
  if (drop_pending_ || (Reconnecting() &&
                        reconnector_.phase() != Reconnector::Phase::kProbing)) {
    RefusedWhileLinkDown();
    return false;
  }
  timWtLoop->SetEnabled(false);
  request_in_progress_ = kTrue;
  return RunExchange(letter, reply_kind);
}

bool Kolvar::ZeroScale() { return impl_->RunCommand('Z', kStatusReply); }

bool Kolvar::ChangeUnits() { return impl_->RunCommand('U', kStatusReply); }

bool Kolvar::TareScale() { return impl_->RunCommand('T', kStatusReply); }

bool Kolvar::Impl::GetStatus(std::string& pUserStatStr) {
  const bool ok = RunCommand('S', kStatusReply);
  pUserStatStr = ok ? reading_.status_chars_ : std::string();
  return ok;
}

bool Kolvar::GetStdWt(float& pUserStdWt) {
  const bool ok = impl_->RunCommand('W', kWeightAndStatusReply);
  pUserStdWt = ok ? impl_->reading_.wt_ : 0.0f;
  return ok;
}

bool Kolvar::GetHiResWt(float& pUserHiResWt) {
  const bool ok = impl_->RunCommand('H', kWeightAndStatusReply);
  pUserHiResWt = ok ? impl_->reading_.wt_ : 0.0f;
  return ok;
}

bool Kolvar::GetMetroWt(float& pUserMetroWt) {
  const bool ok = impl_->RunCommand('M', kWeightAndStatusReply);
  pUserMetroWt = ok ? impl_->reading_.wt_ : 0.0f;
  return ok;
}

// An update request skips its turn while any other exchange is under way.
void Kolvar::Impl::SyncRequest(char letter) {
  if (request_in_progress_ == kTrue || Reconnecting()) return;
  if (exchange_.Gathering()) return;
  RunExchange(letter, kWeightAndStatusReply);
}

void Kolvar::Impl::SyncStdWt() { SyncRequest('W'); }

void Kolvar::Impl::SyncHiResWt() { SyncRequest('H'); }

void Kolvar::Impl::SyncMetroWt() { SyncRequest('M'); }

}  // namespace kolvar
