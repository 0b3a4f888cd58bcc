// Opening and closing the link that CommType names.
#include <limits>

#include "base/scope_exit.h"
#include "control/kolvar_impl.h"

namespace kolvar {

namespace {
constexpr int32_t kFirstPollAfterOpeningMs = 250;
}  // namespace

KV_COMMTYPE_ENUM Kolvar::CommType() const {
  return static_cast<KV_COMMTYPE_ENUM>(impl_->comm_type_);
}

// The type is kept in 16 bits and takes effect at the next ScaleOpen.
void Kolvar::SetCommType(int32_t value) {
  if (value < std::numeric_limits<int16_t>::min() ||
      value > std::numeric_limits<int16_t>::max()) {
    throw Error(error_number::kOverflow,
                "Overflow: CommType " + std::to_string(value) +
                    " does not fit 16 bits; use 0 (RS-232), 1 (TCP client) "
                    "or 2 (TCP server)");
  }
  impl_->comm_type_ = static_cast<int16_t>(value);
  impl_->NotifyChanged("CommType");
}

int16_t Kolvar::Impl::ScaleOpen(int16_t& connectassert) {
  // The caller decides about the link from here on: no attempt to reopen
  // it goes on, and a lost link waits for nothing.
  reconnector_.Stop();
  loop_held_ = false;
  TellTimerWhetherTicksIdle();
  drop_pending_ = false;
  reading_.ForgetStatus();
  // A new link, or none: the readings before it say nothing of the next.
  reading_.ForgetRun();
  bool connected = false;
  if (connectassert == kTrue) {
    const bool outer = opening_link_;
    opening_link_ = true;
    ScopeExit restore([&] { opening_link_ = outer; });
    connected = OpenLink();
  } else {
    connected = !CloseLink();
  }
  if (!connected) {
    SetConnectStatus(0);
    timWtLoop->SetEnabled(false);
    return 0;
  }
  LinkOpened();
  return 1;
}

void Kolvar::Impl::LinkOpened() {
  SetConnectStatus(1);
  exchange_.set_failed_replies(0);
  if (op_mode_ != kvAsync) {
    request_in_progress_ = kFalse;
    timWtLoop->SetInterval(kFirstPollAfterOpeningMs);
    timWtLoop->SetEnabled(true);
  }
}

bool Kolvar::Impl::CloseLink() { return CloseLinkOfType(comm_type_); }

bool Kolvar::Impl::CloseLinkOfType(int16_t type) {
  Link* const link = LinkOf(type);
  if (link == nullptr) return false;
  link->Close();
  return true;
}

bool Kolvar::Impl::OpenLink() {
  // The type as it was when the opening started, whatever a handler sets
  // meanwhile.
  const int16_t type = comm_type_;
  link_error_ = {};
  Link* const link = LinkOf(type);
  if (link == nullptr) {
    LinkFailed(Failure::Stage::kLocal, error_number::kInvalidPropertyValue,
               "CommType " + std::to_string(type) +
                   " names no link (0 RS-232, 1 TCP client, 2 TCP server)");
    return false;
  }
  if (link->Open(*this)) {
    std::string status;
    if (GetStatus(status)) {
      if (opened_before_) CountOne(exchange_.counters().reconnections);
      opened_before_ = true;
      // What happened on the way (a line error during the probe) is over.
      link_error_ = {};
      return true;
    }
    ProbeFailed();
  }
  CloseLinkOfType(type);
  return false;
}

void Kolvar::Impl::ProbeFailed() {
  LinkFailed(Failure::Stage::kProbe, exchange_.failure().number,
             exchange_.failure().number == kEventReplyTimeout
                 ? "The link opened, but the scale did not answer a status "
                   "request within 3 seconds"
                 : "The link opened, but the scale's answer to a status "
                   "request was no good reply (" +
                       exchange_.failure().reason + ")");
}

}  // namespace kolvar
