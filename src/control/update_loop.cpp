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

KV_OPMODE_ENUM Kolvar::Impl::OpMode() const {
  return static_cast<KV_OPMODE_ENUM>(op_mode_);
}

KV_SYNCRATE_ENUM Kolvar::Impl::SyncRate() const {
  return static_cast<KV_SYNCRATE_ENUM>(sync_rate_);
}

void Kolvar::Impl::SetOpMode(int32_t value) {
  try {
    const bool run_mode = host_.UserMode();
    op_mode_ = value;
    NotifyChanged("OpMode");
    if (!run_mode) return;
    if (connect_status_ == 1 && value != kvAsync) {
      timWtLoop->SetInterval(kFirstPollMs);
      timWtLoop->SetEnabled(true);
    } else {
      timWtLoop->SetEnabled(false);
    }
  } catch (const std::exception&) {
  }
}

// The new rate is first used when the running pause has ended.
void Kolvar::Impl::SetSyncRate(int32_t value) {
  try {
    sync_rate_ = value;
    NotifyChanged("SyncRate");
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
