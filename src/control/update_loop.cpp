// The update loop: timWtLoop's tick polls the scale in the synchronous
// operating modes.
#include <array>
#include <exception>
#include <optional>

#include "base/scope_exit.h"
#include "control/kolvar_impl.h"

namespace kolvar {

namespace {
// Pause after each poll by SyncRate: 25 ms for Fastest, else 1000 ms / rate.
constexpr std::array<int32_t, 11> kIntervalMs = {25,  1000, 500, 333, 250, 200,
                                                 167, 143,  125, 111, 100};
constexpr int32_t kFirstPollMs = 250;
}  // namespace

KV_OPMODE_ENUM Kolvar::OpMode() const {
  return static_cast<KV_OPMODE_ENUM>(impl_->op_mode_);
}

KV_SYNCRATE_ENUM Kolvar::SyncRate() const {
  return static_cast<KV_SYNCRATE_ENUM>(impl_->sync_rate_);
}

void Kolvar::SetOpMode(int32_t value) {
  try {
    const bool run_mode = impl_->host_.UserMode();
    impl_->op_mode_ = value;
    impl_->TellTimerWhetherTicksIdle();
    impl_->NotifyChanged("OpMode");
    if (!run_mode) return;
    if (impl_->connect_status_ == 1 && value != kvAsync) {
      impl_->timWtLoop->SetInterval(kFirstPollMs);
      impl_->timWtLoop->SetEnabled(true);
    } else {
      impl_->timWtLoop->SetEnabled(false);
    }
  } catch (const std::exception&) {
  }
}

// The new rate is first used when the running pause has ended.
void Kolvar::SetSyncRate(int32_t value) {
  try {
    impl_->sync_rate_ = value;
    impl_->TellTimerWhetherTicksIdle();
    impl_->NotifyChanged("SyncRate");
  } catch (const std::exception&) {
  }
}

namespace {
// The pause a tick sets by SyncRate; none for a rate outside the table.
std::optional<int32_t> PauseOf(int32_t sync_rate) {
  if (sync_rate < 0 || sync_rate >= static_cast<int32_t>(kIntervalMs.size())) {
    return std::nullopt;
  }
  return kIntervalMs[sync_rate];
}
}  // namespace

// A tick in a mode without a worker, on a loop that is not held, only sets
// the pause and re-arms: the host need not wake for it.
void Kolvar::Impl::TellTimerWhetherTicksIdle() {
  const bool polls = op_mode_ == kvSyncStdReso || op_mode_ == kvSyncHighReso ||
                     op_mode_ == kvSyncMetro;
  timWtLoop->SetTicksIdle(!polls && !LoopHeld(), PauseOf(sync_rate_));
}

void Kolvar::Impl::OnTimer() {
  timWtLoop->SetEnabled(false);
  ScopeExit rearm([this] {
    if (const auto pause = PauseOf(sync_rate_)) {
      timWtLoop->SetInterval(*pause);
    }
    TellTimerWhetherTicksIdle();
    if (!LoopHeld()) timWtLoop->SetEnabled(true);
  });
  switch (op_mode_) {
    case kvSyncStdReso: SyncStdWt(); break;
    case kvSyncHighReso: SyncHiResWt(); break;
    case kvSyncMetro: SyncMetroWt(); break;
    default: break;
  }
}

}  // namespace kolvar
