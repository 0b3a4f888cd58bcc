/*
 * Decides reading by reading whether a weight has settled, and reads the step of a weight's last
 * digit from its text. Feed extends the current run while the spread stays within the tolerance,
 * else starts a new run from the reading at hand, and answers kSettled once per run. Readings must
 * arrive in time order, since a run's length is the difference of their seconds.
 */
#include "updates/settling.h"

#include <algorithm>
#include <cmath>

namespace kolvar {
namespace {

// Readings are decimal texts read into doubles: two that differ by exactly
// the tolerance must count as agreeing.
constexpr double kSlack = 1e-6;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void SettlingRun::Reset() {
  run_count_ = 0;
  settled_ = false;
  told_ = false;
}

SettleDecision SettlingRun::Feed(const SettlingRule& rule,
                                 const SettlingReading& r) {
  const double tolerance =
      std::max(0.0, rule.tolerance_in_units ? rule.tolerance
                                            : rule.tolerance * r.division);
  const double slack = kSlack * r.division;
  if (r.is_weight && (r.at_zero || std::fabs(r.value) <= tolerance + slack)) {
    zero_seen_ = true;
  }
  // Zero was noted above, before this exit, so a zero passed while in motion still satisfies
  // zero_return.
  if (!r.is_weight || r.in_motion || r.units == kvNotAvailable) {
    Reset();
    return SettleDecision::kUnsettled;
  }
  // The spread is taken over the whole run, so slow drift cannot pass: with tolerance 1, readings
  // 10, 11, 12 spread by 2, and 12 starts a new run.
  const bool agrees =
      run_count_ > 0 && r.units == run_units_ &&
      std::max(run_max_, r.value) - std::min(run_min_, r.value) <=
          tolerance + slack;
  if (agrees) {
    ++run_count_;
    run_min_ = std::min(run_min_, r.value);
    run_max_ = std::max(run_max_, r.value);
  } else {
    Reset();
    run_count_ = 1;
    run_start_ = r.seconds;
    run_min_ = run_max_ = r.value;
    run_units_ = r.units;
  }
  const bool enough =
      (rule.count <= 0 || run_count_ >= rule.count) &&
      (rule.seconds <= 0 || r.seconds - run_start_ >= rule.seconds);
  if (!rule.Enabled() || !enough) return SettleDecision::kUnsettled;
  settled_ = true;
  if (told_) return SettleDecision::kStillSettled;
  if (rule.zero_return && !zero_seen_) return SettleDecision::kHeld;
  told_ = true;
  // A weight told at zero is itself the return to zero.
  zero_seen_ = r.at_zero || std::fabs(r.value) <= tolerance + slack;
  return SettleDecision::kSettled;
}

double DivisionOfWeightField(std::string_view field) {
  std::size_t end = field.size();
  while (end > 0 && !IsDigit(field[end - 1])) --end;
  std::size_t begin = end;
  int decimals = 0;
  bool point = false;
  while (begin > 0 &&
         (IsDigit(field[begin - 1]) || (field[begin - 1] == '.' && !point))) {
    --begin;
    if (field[begin] == '.') {
      point = true;
      // For "12.34" the point is met with two digits to its right, giving 2 and a step of 0.01.
      decimals = static_cast<int>(end - begin - 1);
    }
  }
  return std::pow(10.0, -decimals);
}

}  // namespace kolvar
