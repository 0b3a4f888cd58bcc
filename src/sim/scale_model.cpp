/*
 * Models a scale's load, zero, tare and units, and answers command letters with reply bytes. Loads
 * are placed from outside and commands come in through Answer; both change the same few members,
 * from which Flags, Snapshot and the replies are worked out afresh at each call. Weights are held
 * in kilograms and converted only for output. The model has no clock: each caller passes the time,
 * and all of them must count from the same start.
 */
#include "sim/scale_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "protocol/framing.h"

namespace kolvar::sim {
namespace {

using tqs::kCr;
using tqs::kLf;
using tqs::kLineBreak;
using tqs::kTerminator;

// Within half the finest kilogram step the reading is at the centre of zero.
constexpr double kCentreOfZeroKg = 0.0005;
constexpr double kGramsPerKilogram = 1000;

}  // namespace

ScaleModel::ScaleModel(const ScaleConfig& config)
    : config_(config), units_(config.units), settle_time_(config.settle_time) {}

double ScaleModel::Platter(Seconds now) const {
  if (!InMotion(now)) return load_kg_;
  // The maximum covers a time before the start of the swing. The division is sound because
  // InMotion is true only for a settling time above 0.
  const double f =
      std::max(0.0, (now - settle_start_).count() / settling_for_.count());
  // A damped swing that lands exactly on the load when the settling ends.
  const double left = (1 - f) * (1 - f) * std::cos(3 * std::numbers::pi * f);
  // From 0 to 10 kg, a third of the way through: left is 4/9 x cos(pi), about -0.444, so the
  // platter reads about 14.44 kg, an overshoot.
  return load_kg_ + (load_from_kg_ - load_kg_) * left;
}

bool ScaleModel::InMotion(Seconds now) const {
  return settling_for_.count() > 0 && now < settle_start_ + settling_for_;
}

double ScaleModel::Gross(Seconds now) const {
  return Platter(now) - zero_offset_kg_;
}

StatusFlags ScaleModel::Flags(Seconds now) const {
  const double gross = Gross(now);
  StatusFlags f;
  f.in_motion = InMotion(now);
  // Judged on the gross weight, so a tared load that shows net 0 is not at zero.
  f.at_zero = std::fabs(gross) < kCentreOfZeroKg;
  f.under_capacity = gross < -config_.under_limit_kg;
  f.over_capacity = gross > config_.capacity_kg;
  f.high_range = gross > config_.high_range_above_kg;
  f.net_mode = net_mode_;
  f.zero_error = zero_error_;
  return f;
}

ScaleSnapshot ScaleModel::Snapshot(Seconds now) const {
  ScaleSnapshot s;
  s.units = units_;
  s.status = Flags(now);
  s.status_bytes = EncodeStatusBytes(s.status);
  s.gross_kg = Gross(now);
  // The stored tare counts only in net mode.
  s.tare_kg = net_mode_ ? tare_kg_ : 0;
  s.weight_shown = !s.status.under_capacity && !s.status.over_capacity;
  if (s.weight_shown) {
    const double kg = s.gross_kg - s.tare_kg;
    const double in_units = FromKilograms(kg, units_);
    s.weight = RoundToPlaces(in_units, StandardDecimals(units_));
    // Rounded from the unrounded weight, not from the standard one, so the extra digit is real.
    s.high_res_weight = RoundToPlaces(in_units, StandardDecimals(units_) + 1);
    s.metro_weight = RoundToPlaces(kg * kGramsPerKilogram, kMetroDecimals);
  }
  return s;
}

std::string ScaleModel::StatusReply(Seconds now) const {
  return kLf + EncodeStatusBytes(Flags(now)) + std::string(kTerminator);
}

std::string ScaleModel::WeightReply(char command, Seconds now) const {
  const StatusFlags flags = Flags(now);
  // The same net weight as in Snapshot; a change to one must be made in both.
  const double kg = Gross(now) - (net_mode_ ? tare_kg_ : 0);
  std::string field;
  if (flags.under_capacity || flags.over_capacity) {
    const OutOfRange which =
        flags.over_capacity ? OutOfRange::kOver : OutOfRange::kUnder;
    field = command == 'M' ? FormatOutOfRangeMetroField(which)
                           : FormatOutOfRangeField(which, units_);
  } else if (command == 'M') {
    field = FormatMetroField(kg * kGramsPerKilogram);
  } else {
    const int decimals = StandardDecimals(units_) + (command == 'H' ? 1 : 0);
    field = FormatWeightField(FromKilograms(kg, units_), units_, decimals);
  }
  return kLf + field + std::string(kLineBreak) + EncodeStatusBytes(flags) +
         std::string(kTerminator);
}

// The zero error bit answers for the last Z alone, so a client can tell a
// refusal from the reply to the command it sent.
void ScaleModel::Zero(Seconds now) {
  zero_error_ = false;
  // A Z during motion changes no zero and raises no error; the motion bit in the reply is the only
  // sign.
  if (InMotion(now)) return;
  const double platter = Platter(now);
  // Measured from the empty platter, not from the last zero, so repeated zeroing cannot creep past
  // the range.
  if (std::fabs(platter) > config_.zero_range_kg) {
    zero_error_ = true;
    return;
  }
  // Makes the gross weight 0. The tare was taken against the old zero, so it is dropped with net
  // mode.
  zero_offset_kg_ = platter;
  net_mode_ = false;
  tare_kg_ = 0;
}

// Refused in motion, beyond capacity, and with nothing to tare: a gross
// weight at the centre of zero or below it. A refused tare leaves the
// mode and the tare as they were.
void ScaleModel::Tare(Seconds now) {
  if (InMotion(now)) return;
  const StatusFlags flags = Flags(now);
  if (flags.under_capacity || flags.over_capacity || flags.at_zero) return;
  const double gross = Gross(now);
  if (gross <= 0) return;
  net_mode_ = true;
  // The whole gross weight becomes the tare, so a second T replaces the first rather than adding
  // to it.
  tare_kg_ = gross;
}

std::string ScaleModel::Answer(char command, Seconds now) {
  switch (command) {
    // The command acts before the status is encoded, so the reply already shows its effect.
    case 'Z': Zero(now); return StatusReply(now);
    case 'T': Tare(now); return StatusReply(now);
    case 'U': units_ = NextUnits(units_); return StatusReply(now);
    case 'S': return StatusReply(now);
    case 'W':
    case 'H':
    case 'M': return WeightReply(command, now);
    default: return std::string{kLf, '?', kCr, tqs::kEtx};
  }
}

void ScaleModel::PlaceLoad(double kg, Seconds now) {
  if (!std::isfinite(kg) || kg < 0) {
    throw std::invalid_argument(
        "a load on the scale must be a finite number of kilograms, 0 or more");
  }
  // Must come before the assignments below, which Platter reads. A load placed in mid-swing thus
  // starts from the present reading, without a jump.
  load_from_kg_ = Platter(now);
  load_kg_ = kg;
  settle_start_ = now;
  // With no change of weight there is nothing to settle, and the scale is still at once.
  settling_for_ = load_from_kg_ == kg ? Seconds{0} : settle_time_;
}

void ScaleModel::RemoveLoad(Seconds now) { PlaceLoad(0, now); }

void ScaleModel::PushOverCapacity(Seconds now) {
  // The offset is added because Gross subtracts it: with capacity 30 and offset 2, 35 kg on the
  // platter reads 33. The limit is passed once the swing allows, not necessarily at once.
  PlaceLoad(std::max(0.0, zero_offset_kg_ + config_.capacity_kg * 1.1), now);
}

void ScaleModel::SetSettleTime(Seconds settle_time) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(settle_time.count() >= 0) || !std::isfinite(settle_time.count())) {
    throw std::invalid_argument("a settle time must be 0 seconds or more");
  }
  // Used from the next PlaceLoad on; a swing under way keeps its own duration.
  settle_time_ = settle_time;
}

}  // namespace kolvar::sim
