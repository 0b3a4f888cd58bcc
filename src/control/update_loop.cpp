// The update loop: timWtLoop's tick polls the scale in the synchronous
// operating modes.
#include <array>
#include <exception>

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
    impl_->NotifyChanged("SyncRate");
  } catch (const std::exception&) {
  }
}

void Kolvar::Impl::OnTimer() {
  timWtLoop->SetEnabled(false);
  ScopeExit rearm([this] {
    if (sync_rate_ >= 0 &&
        sync_rate_ < static_cast<int32_t>(kIntervalMs.size())) {
      timWtLoop->SetInterval(kIntervalMs[sync_rate_]);
    }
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
