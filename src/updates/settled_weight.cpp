// The settled weight: the settings of the settling rule, and the rule
// applied to each weight reply, which raises the settled event.
#include <charconv>
#include <cmath>
#include <string>

#include "control/kolvar_impl.h"
#include "protocol/weight_decoding.h"

namespace kolvar {

// Builds the rule afresh from the fields at each call, so a changed setting counts from the next
// weight reply.
SettlingRule Kolvar::Impl::SettingsRule() const {
  SettlingRule rule;
  rule.count = settle_count_;
  // Dividing by 1000.0 keeps the fraction: 1500 ms gives 1.5 s, where an integer division would
  // give 1.
  rule.seconds = settle_time_ms_ / 1000.0;
  rule.tolerance = settle_tolerance_;
  rule.tolerance_in_units = settle_in_units_;
  rule.zero_return = settle_zero_return_;
  return rule;
}

SettlingRule Kolvar::Impl::ActiveSettlingRule() const {
  return settle_override_ ? *settle_override_ : SettingsRule();
}

// ProcessReply calls this last, and only for kind 2, because the reading is put together from both
// decodes: units and text from the weight, motion, zero and capacity from the status.
void Kolvar::Impl::ApplySettling() {
  const SettlingRule rule = ActiveSettlingRule();
  // With neither a count nor a time nothing is fed, and an earlier decision must not outlive the
  // rule that made it.
  if (!rule.Enabled()) {
    settle_decision_ = SettleDecision::kUnsettled;
    return;
  }
  SettlingReading r;
  r.units = static_cast<KV_UOM_ENUM>(wt_units_);
  // The decoded text again, in double precision: Wt's single would make
  // readings one division apart differ by a little more than one.
  r.value =
      r.units == kvNotAvailable ? 0 : ValueOfWeightField(wt_string_, r.units);
  r.division = DivisionOfWeightField(wt_string_);
  r.in_motion = in_motion_ == kTrue;
  r.at_zero = at_zero_ == kTrue;
  r.is_weight = under_capacity_ != kTrue && over_capacity_ != kTrue;
  r.seconds = SteadySeconds();
  // Stored before the hook and the event run, so both see the new decision. A weight still settled
  // or held back returns below and is not told again.
  settle_decision_ = settling_.Feed(rule, r);
  if (settle_decision_ != SettleDecision::kSettled) return;
  if (on_settled_) on_settled_();
  // A settled weighing of the layer above asks for itself alone.
  if (!settle_override_) RaiseScaleCommEvent(kEventSettled);
}

void Kolvar::Impl::CheckSettleCount(int16_t value) {
  if (value < 0) {
    throw Error(error_number::kInvalidPropertyValue,
                "SettleCount " + std::to_string(value) +
                    " is not a number of readings (0 for none, or more)");
  }
}

void Kolvar::Impl::CheckSettleTime(int32_t value) {
  if (value < 0) {
    throw Error(error_number::kInvalidPropertyValue,
                "SettleTime " + std::to_string(value) +
                    " is not a time in milliseconds (0 for none, or more)");
  }
}

void Kolvar::Impl::CheckSettleTolerance(float value) {
  // A NaN compares false with everything, so value < 0 alone would let it through.
  if (!std::isfinite(value) || value < 0) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    throw Error(error_number::kInvalidPropertyValue,
                "SettleTolerance " + std::string(text, end) +
                    " is not a tolerance (a finite number, 0 or more)");
  }
}

// The check comes before any change, so a refused value leaves setting and run as they were. The
// run is forgotten because its readings were gathered under the old count.
void Kolvar::Impl::SetSettleCount(int16_t value) {
  CheckSettleCount(value);
  settle_count_ = value;
  settling_.Reset();
  NotifyChanged("SettleCount");
}

void Kolvar::Impl::SetSettleTime(int32_t value) {
  CheckSettleTime(value);
  settle_time_ms_ = value;
  settling_.Reset();
  NotifyChanged("SettleTime");
}

void Kolvar::Impl::SetSettleTolerance(float value) {
  CheckSettleTolerance(value);
  settle_tolerance_ = value;
  settling_.Reset();
  NotifyChanged("SettleTolerance");
}

void Kolvar::Impl::SetSettleInUnits(bool value) {
  settle_in_units_ = value;
  settling_.Reset();
  NotifyChanged("SettleInUnits");
}

// Does not reset the run: this setting decides whether a settled weight is told, not which
// readings agree.
void Kolvar::Impl::SetSettleZeroReturn(bool value) {
  settle_zero_return_ = value;
  NotifyChanged("SettleZeroReturn");
}

}  // namespace kolvar
