// When a weight can be trusted: the motion bit is clear and a run of
// readings agree within a tolerance, for a number of readings or a time.
// Pure: it is fed one reading at a time with its arrival time.
#pragma once

#include <cstdint>
#include <string_view>

#include "kolvar/constants.h"

namespace kolvar {

struct SettlingRule {
  // The run needs this many readings (0: any number) and must have lasted
  // this many seconds from its first reading (0: any time); when both are
  // given, both.
  int32_t count = 0;
  double seconds = 0;
  // How far the readings of a run may spread: in scale divisions (the step
  // of the last digit shown), or in the weight's own units.
  double tolerance = 1;
  bool tolerance_in_units = false;
  // After a settled weight has been told, the next is told only once the
  // scale has shown zero in between: the same load is not weighed twice.
  bool zero_return = false;

  bool Enabled() const { return count > 0 || seconds > 0; }
};

struct SettlingReading {
  double value = 0;
  KV_UOM_ENUM units = kvNotAvailable;
  double division = 1;
  bool in_motion = false;
  bool at_zero = false;
  // False over or under capacity, when the number is no weight.
  bool is_weight = true;
  // On a clock that never steps back.
  double seconds = 0;
};

enum class SettleDecision {
  kUnsettled,
  kSettled,       // settled with this reading: the moment to tell it
  kStillSettled,  // the weight told before is still settled
  kHeld,          // settled, but held back until the scale returns to zero
};

class SettlingRun {
 public:
  SettleDecision Feed(const SettlingRule& rule, const SettlingReading& r);
  // Forgets the run (a new link, new units); the zero-return rule's memory
  // of the last told weight stays.
  void Reset();
  bool settled() const { return settled_; }

 private:
  int32_t run_count_ = 0;
  double run_start_ = 0;
  double run_min_ = 0;
  double run_max_ = 0;
  KV_UOM_ENUM run_units_ = kvNotAvailable;
  bool settled_ = false;
  bool told_ = false;
  bool zero_seen_ = true;
};

// The step of the last digit of a weight field: 0.01 for "   12.34 lb",
// 0.1 for "  10 lb 4.5 oz" (the ounces), 1 for "    5443 g" or no number.
double DivisionOfWeightField(std::string_view field);

}  // namespace kolvar
