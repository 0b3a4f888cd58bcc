// The settings of the settled weight's rule: a new setting starts the run
// afresh.
#include "control/kolvar_impl.h"

namespace kolvar {

void Kolvar::Impl::SetSettleCount(int16_t value) {
  ScaleReading::CheckSettleCount(value);
  reading_.settle_count_ = value;
  reading_.settling_.Reset();
  NotifyChanged("SettleCount");
}

void Kolvar::Impl::SetSettleTime(int32_t value) {
  ScaleReading::CheckSettleTime(value);
  reading_.settle_time_ms_ = value;
  reading_.settling_.Reset();
  NotifyChanged("SettleTime");
}

void Kolvar::Impl::SetSettleTolerance(float value) {
  ScaleReading::CheckSettleTolerance(value);
  reading_.settle_tolerance_ = value;
  reading_.settling_.Reset();
  NotifyChanged("SettleTolerance");
}

void Kolvar::Impl::SetSettleInUnits(bool value) {
  reading_.settle_in_units_ = value;
  reading_.settling_.Reset();
  NotifyChanged("SettleInUnits");
}

void Kolvar::Impl::SetSettleZeroReturn(bool value) {
  reading_.settle_zero_return_ = value;
  NotifyChanged("SettleZeroReturn");
}

}  // namespace kolvar
