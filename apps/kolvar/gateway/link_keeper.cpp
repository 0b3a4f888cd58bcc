/*
 * Keeps one scale's link open by running its attempts from reactor timers. Attempt opens the link
 * and, on success, sets the polling mode after the phase delay; a failed attempt, or a link-closed
 * event given to OnEvent, goes to Retry, which turns polling off, reports the change and sets the
 * timer for the next attempt. Stop is final: stopped_ is never cleared.
 */
#include "gateway/link_keeper.h"

#include "kolvar/events.h"
#include "kolvar/kolvar.h"

namespace kolvar::gateway {

LinkKeeper::LinkKeeper(PosixReactor& reactor, Scale& scale, KV_OPMODE_ENUM mode,
                       double phase_seconds, bool reopen,
                       std::function<void(const Change&)> report)
    : reactor_(reactor),
      scale_(scale),
      mode_(mode),
      phase_seconds_(phase_seconds),
      reopen_(reopen),
      report_(std::move(report)) {
  // Polling starts only when the link opens.
  scale_.control().SetOpMode(kvAsync);
}

LinkKeeper::~LinkKeeper() { Stop(); }

void LinkKeeper::Start() {
  if (timer_ == 0 && !stopped_) {
    timer_ = reactor_.StartTimer(0, [this] { Attempt(); });
  }
}

void LinkKeeper::Stop() {
  stopped_ = true;
  if (timer_ != 0) reactor_.CancelTimer(timer_);
  if (poll_timer_ != 0) reactor_.CancelTimer(poll_timer_);
  timer_ = 0;
  poll_timer_ = 0;
}

void LinkKeeper::Attempt() {
  timer_ = 0;
  if (stopped_) return;
  // While this is set OnEvent ignores events, so a failure during Open is not retried twice.
  opening_ = true;
  Result<> opened = std::monostate{};
  try {
    opened = scale_.Open();
  } catch (const std::exception& e) {
    opened = Failure{0, e.what(), Failure::Stage::kLocal};
  }
  opening_ = false;
  // Stop may have been called while Open was waiting; then nothing is reported and no timer is
  // set.
  if (stopped_) return;
  if (opened) {
    backoff_.Reset();
    if (phase_seconds_ > 0 && poll_timer_ == 0) {
      poll_timer_ =
          reactor_.StartTimer(phase_seconds_, [this] { StartPolling(); });
    } else {
      StartPolling();
    }
    report_(Change{true, "", 0});
    return;
  }
  Retry(opened.failure().reason.empty() ? "the link did not open"
                                        : opened.failure().reason);
}

void LinkKeeper::StartPolling() {
  poll_timer_ = 0;
  if (!stopped_) scale_.control().SetOpMode(mode_);
}

void LinkKeeper::Retry(const std::string& reason) {
  // Ticks go on after a closing; without polling they send nothing.
  if (poll_timer_ != 0) reactor_.CancelTimer(poll_timer_);
  poll_timer_ = 0;
  scale_.control().SetOpMode(kvAsync);
  const double wait = reopen_ ? backoff_.Next() : 0;
  report_(Change{false, reason, wait});
  // Tested after the report, since the callback may have called Stop.
  if (reopen_ && !stopped_ && timer_ == 0) {
    timer_ = reactor_.StartTimer(wait, [this] { Attempt(); });
  }
}

void LinkKeeper::OnEvent(int16_t code) {
  if (opening_ || stopped_ || code != kEventLinkClosed) return;
  // Opened again from a timer, never from inside the control's handler.
  Retry(EventWords(code));
}

}  // namespace kolvar::gateway
