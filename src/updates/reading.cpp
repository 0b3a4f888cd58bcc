/*
 * Decodes a scale's replies into weight, units and status, and judges from them when a weighing
 * has settled. Process drives it: it decodes the fields a reply covers, raises events as the
 * notification settings ask, and feeds a reply that carries both weight and status to the settling
 * rule. The decoders reset their fields before reading, so values of an earlier reply don't
 * linger. SettledWeighing borrows a ScaleReading for its own lifetime: it hooks in a callback,
 * supplies a settling rule where the settings have none, and puts back what it found.
 */
#include "updates/reading.h"

#include <charconv>
#include <cmath>

#include "kolvar/error.h"
#include "kolvar/events.h"
#include "protocol/status_decoding.h"
#include "protocol/weight_decoding.h"

namespace kolvar {

namespace {
const std::string kWt = "Wt";
const std::string kWtUnits = "WtUnits";
const std::string kWtString = "WtString";
const std::string kInMotion = "InMotion";
const std::string kAtZero = "AtZero";
const std::string kRamError = "RamError";
const std::string kEepromError = "EepromError";
const std::string kUnderCapacity = "UnderCapacity";
const std::string kOverCapacity = "OverCapacity";
const std::string kRomError = "RomError";
const std::string kCalibError = "CalibError";
const std::string kWtRange = "WtRange";
const std::string kWtMode = "WtMode";
const std::string kZeroError = "ZeroError";
const std::string kStatusChars = "StatusChars";
}  // namespace

// A value that is no finite float is dropped and Wt keeps what it had: 1e39 becomes infinite in
// the cast. DecodeWeight sets 0 first, so there the result is 0.
void ScaleReading::SetWt(double value) {
  const float single = static_cast<float>(value);
  if (!std::isfinite(single)) return;
  Set(wt_, single, kWt);
}

void ScaleReading::DecodeWeight(const std::string& reply) {
  // Stamped before decoding, so a reply without a weight field moves the time too.
  weight_time_ = std::chrono::system_clock::now();
  SetWt(0);
  Set(wt_string_, std::string(), kWtString);
  Set(wt_units_, int32_t{kvNotAvailable}, kWtUnits);
  const std::optional<WeightField> field = WeightFieldOfReply(reply);
  // Leaves the defaults just set: 0, empty text and kvNotAvailable.
  if (!field) return;
  if (field->has_line) Set(wt_string_, field->text, kWtString);
  // The text and units stand before the number is read: reading it may
  // overflow, and the error then passes out with them in place.
  const KV_UOM_ENUM units = UnitsOfWeightField(field->text);
  Set(wt_units_, static_cast<int32_t>(units), kWtUnits);
  SetWt(ValueOfWeightField(field->text, units));
}

void ScaleReading::DecodeStatus(const std::string& reply) {
  constexpr int16_t kSet = kTrue;
  constexpr int16_t kClear = kFalse;
  Set(in_motion_, kClear, kInMotion);
  Set(at_zero_, kClear, kAtZero);
  Set(ram_error_, kClear, kRamError);
  Set(eeprom_error_, kClear, kEepromError);
  Set(under_capacity_, kClear, kUnderCapacity);
  Set(over_capacity_, kClear, kOverCapacity);
  Set(rom_error_, kClear, kRomError);
  Set(calib_error_, kClear, kCalibError);
  Set(wt_range_, int32_t{kvLowRange}, kWtRange);
  Set(wt_mode_, int32_t{kvNetMode}, kWtMode);
  Set(zero_error_, kClear, kZeroError);

  const StatusReading s = ReadStatusReply(reply);
  if (!s.chars.empty()) {
    // Only what the status line sets is set again; the rest stays cleared.
    if (s.in_motion) Set(in_motion_, kSet, kInMotion);
    if (s.at_zero) Set(at_zero_, kSet, kAtZero);
    if (s.ram_error) Set(ram_error_, kSet, kRamError);
    if (s.eeprom_error) Set(eeprom_error_, kSet, kEepromError);
    if (s.under_capacity) Set(under_capacity_, kSet, kUnderCapacity);
    if (s.over_capacity) Set(over_capacity_, kSet, kOverCapacity);
    if (s.rom_error) Set(rom_error_, kSet, kRomError);
    if (s.calib_error) Set(calib_error_, kSet, kCalibError);
    // Range, mode and zero error come from the third character; with fewer, they stay at
    // kvLowRange, kvNetMode and clear.
    if (s.chars.size() > 2) {
      Set(wt_range_, static_cast<int32_t>(s.range), kWtRange);
      Set(wt_mode_, static_cast<int32_t>(s.mode), kWtMode);
      if (s.zero_error) Set(zero_error_, kSet, kZeroError);
    }
  }
  Set(status_chars_, s.chars, kStatusChars);
}

// Kind 0 carries weight, 1 status, 2 both. An error thrown while decoding the weight ends the call
// before the event and before last_wt_string_ is updated, so the next reply is compared with the
// text before the failed one.
void ScaleReading::Process(const std::string& reply, int32_t kind) {
  if (kind == 0 || kind == 2) {
    DecodeWeight(reply);
    if (wt_notification_ == kvEveryWeight ||
        (wt_notification_ == kvChangedWeight &&
         wt_string_ != last_wt_string_)) {
      owner_.RaiseEvent(kEventWeight);
    }
  }
  // Updated whatever the notification setting, so a later switch to kvChangedWeight compares with
  // the latest reply.
  last_wt_string_ = wt_string_;
  if (kind == 1 || kind == 2) {
    DecodeStatus(reply);
    if (status_notification_ == kvEveryStatus ||
        (status_notification_ == kvChangedStatus &&
         status_chars_ != last_status_chars_)) {
      owner_.RaiseEvent(kEventStatus);
    }
  }
  last_status_chars_ = status_chars_;
  // The rule needs weight and status flags of the same moment, which only a reply of kind 2 gives.
  if (kind == 2) ApplySettling();
}

void ScaleReading::ForgetRun() {
  settling_.Reset();
  settle_decision_ = SettleDecision::kUnsettled;
}

SettlingRule ScaleReading::SettingsRule() const {
  SettlingRule rule;
  rule.count = settle_count_;
  // Dividing by 1000.0 keeps the fraction: 1500 ms gives 1.5 s.
  rule.seconds = settle_time_ms_ / 1000.0;
  rule.tolerance = settle_tolerance_;
  rule.tolerance_in_units = settle_in_units_;
  rule.zero_return = settle_zero_return_;
  return rule;
}

SettlingRule ScaleReading::ActiveRule() const {
  return settle_override_ ? *settle_override_ : SettingsRule();
}

void ScaleReading::ApplySettling() {
  const SettlingRule rule = ActiveRule();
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
  // Beyond capacity the field holds no number and reads as 0; this keeps it distinct from a real
  // zero.
  r.is_weight = under_capacity_ != kTrue && over_capacity_ != kTrue;
  r.seconds = owner_.SteadySeconds();
  settle_decision_ = settling_.Feed(rule, r);
  if (settle_decision_ != SettleDecision::kSettled) return;
  if (on_settled_) on_settled_();
  // A settled weighing of the layer above asks for itself alone.
  if (!settle_override_) owner_.RaiseEvent(kEventSettled);
}

void ScaleReading::CheckSettleCount(int16_t value) {
  if (value < 0) {
    throw Error(error_number::kInvalidPropertyValue,
                "SettleCount " + std::to_string(value) +
                    " is not a number of readings (0 for none, or more)");
  }
}

void ScaleReading::CheckSettleTime(int32_t value) {
  if (value < 0) {
    throw Error(error_number::kInvalidPropertyValue,
                "SettleTime " + std::to_string(value) +
                    " is not a time in milliseconds (0 for none, or more)");
  }
}

void ScaleReading::CheckSettleTolerance(float value) {
  // The finite test also catches NaN, for which value < 0 is false.
  if (!std::isfinite(value) || value < 0) {
    char text[32];
    // Gives the shortest text that reads back as the same float: -1e-07 stays legible, where
    // std::to_string would show -0.000000.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    throw Error(error_number::kInvalidPropertyValue,
                "SettleTolerance " + std::string(text, end) +
                    " is not a tolerance (a finite number, 0 or more)");
  }
}

// Nested weighings must end in reverse order, since each restores the state it found. on_settled
// must hold a function, as it is called untested.
SettledWeighing::SettledWeighing(ScaleReading& reading, int32_t count_when_none,
                                 std::function<void()> on_settled)
    : reading_(reading),
      before_(reading.settle_override_),
      outer_settled_(reading.on_settled_) {
  // Captures this, so the object must stay in place until its destructor takes the function out.
  // The inner callback runs before the outer one.
  reading_.on_settled_ = [this, on_settled = std::move(on_settled)] {
    on_settled();
    if (outer_settled_) outer_settled_();
  };
  // Asks the settings, not ActiveRule, so a nested weighing replaces an outer override with its
  // own count.
  if (!reading_.SettingsRule().Enabled()) {
    SettlingRule rule = reading_.SettingsRule();
    rule.count = count_when_none;
    rule.zero_return = false;
    reading_.settle_override_ = rule;
    // Readings gathered earlier must not count towards the new rule.
    reading_.settling_.Reset();
  }
}

SettledWeighing::~SettledWeighing() {
  reading_.on_settled_ = outer_settled_;
  // Must come before the override is restored, which it tests. Only the outermost override drops
  // the run; an inner one leaves it to the outer rule.
  if (reading_.settle_override_ && !before_) reading_.ForgetRun();
  reading_.settle_override_ = before_;
}

}  // namespace kolvar
