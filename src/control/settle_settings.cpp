// The settings of the settled weight's rule: a new setting starts the run
// afresh.
#include "control/kolvar_impl.h"

namespace kolvar {

// The check comes before the store, so a value it throws on changes nothing. The run is then
// reset, because readings judged by the old count must not complete a run under the new one.
void Kolvar::SetSettleCount(int16_t value) {
  ScaleReading::CheckSettleCount(value);
  impl_->reading_.settle_count_ = value;
  impl_->reading_.settling_.Reset();
  impl_->NotifyChanged("SettleCount");
}

void Kolvar::SetSettleTime(int32_t value) {
  ScaleReading::CheckSettleTime(value);
  impl_->reading_.settle_time_ms_ = value;
  impl_->reading_.settling_.Reset();
  impl_->NotifyChanged("SettleTime");
}

// Readings that agreed within the old tolerance may not agree within the new one, so the run
// cannot be carried over.
void Kolvar::SetSettleTolerance(float value) {
  ScaleReading::CheckSettleTolerance(value);
  impl_->reading_.settle_tolerance_ = value;
  impl_->reading_.settling_.Reset();
  impl_->NotifyChanged("SettleTolerance");
}

void Kolvar::SetSettleInUnits(bool value) {
  impl_->reading_.settle_in_units_ = value;
  impl_->reading_.settling_.Reset();
  impl_->NotifyChanged("SettleInUnits");
}

void Kolvar::SetSettleZeroReturn(bool value) {
  impl_->reading_.settle_zero_return_ = value;
  impl_->NotifyChanged("SettleZeroReturn");
}

}  // namespace kolvar
