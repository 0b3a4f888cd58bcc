// Words for what the control reports: units, weights and status flags, for
// people reading the watch and one-shot output. Event codes and socket
// errors have their words in the library (kolvar/events.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kolvar/scale.h"

namespace kolvar::app {

// The short unit name: "lb", "kg", "g", "oz", "lb-oz", "MM", or "" when the
// scale sent none (or a value outside the enumeration).
std::string UnitsWord(int32_t units);

// A weight as a person reads it: "12.34 lb", "10 lb 4.5 oz (164.5 oz)" for
// a pounds-ounces display (wt then holds ounces), "12.34 (no units)". It
// does not look at capacity: see WeightOrCondition.
std::string WeightWords(float wt, int32_t units);

// A pounds-ounces weight, which the control holds in ounces, as whole
// pounds and the ounces left (to three decimals), both carrying the sign so
// that pounds * 16 + ounces is the total: -29 oz is -1 lb and -13 oz.
struct PoundsOunces {
  double pounds = 0;
  double ounces = 0;
};
PoundsOunces SplitOunces(float ounces);

// The shortest decimal text that reads back as the same single, and that
// number as a double, so JSON shows 12.34 and not 12.340000152587891.
std::string ShortNumber(float value);
double ShortDouble(float value);

// The status as the control's Scale layer gives it.
using StatusFlags = Status;

// "stable" or "in motion" first, then every flag that is set, for example
// {"in motion", "at zero", "net", "over capacity"}.
std::vector<std::string> StatusWords(const StatusFlags& flags);
// The same words, handed to each(const char*) one at a time, in order,
// without building a list (a reading's JSON is written at every poll).
template <typename Each>
void ForEachStatusWord(const StatusFlags& f, Each each) {
  each(f.in_motion ? "in motion" : "stable");
  auto add = [&](bool set, const char* word) {
    if (set) each(word);
  };
  add(f.at_zero, "at zero");
  if (f.has_third_byte) {
    each(f.net ? "net" : "gross");
    add(f.high_range, "high range");
    add(f.zero_error, "zero error");
  }
  add(f.under_capacity, "under capacity");
  add(f.over_capacity, "over capacity");
  add(f.ram_error, "RAM error");
  add(f.eeprom_error, "EEPROM error");
  add(f.rom_error, "ROM error");
  add(f.calib_error, "calibration error");
}
std::string JoinWords(const std::vector<std::string>& words);

// Over or under capacity the scale shows no number, and the value the
// control holds then is no weight: the condition in words ("over
// capacity"), or "" when the reading is a weight.
std::string CapacityCondition(const StatusFlags& flags);
// The weight in words, or the capacity condition in its place.
std::string WeightOrCondition(float wt, int32_t units,
                              const StatusFlags& flags);
// One reading as demo, watch and weigh show it: the weight or the condition
// (padded to weight_width), two blanks, then the status in words, for
// example "12.34 lb  stable, gross" or "over capacity  stable, gross, high
// range".
std::string ReadingWords(float wt, int32_t units, const StatusFlags& flags,
                         std::size_t weight_width = 0);

// "the scale took the zero command; it reports STATUS" or "the scale
// refused the zero command: REASON; REASON; it reports STATUS".
std::string OutcomeWords(const std::string& command,
                         const std::vector<std::string>& refusal,
                         const StatusFlags& flags);

}  // namespace kolvar::app
