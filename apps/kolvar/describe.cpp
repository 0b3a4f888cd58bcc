/*
 * Puts weights, units and status flags into words, without keeping any state. ReadingWords and
 * OutcomeWords are the outer layer: they join the status words to a weight or to a command's
 * outcome. Whether a number or a capacity condition is shown is decided in WeightOrCondition, and
 * pounds-ounces weights are split by SplitOunces before they are printed.
 */
#include "describe.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "control/property_conversion.h"
#include "kolvar/constants.h"
#include "kolvar/error.h"
#include "kolvar/kolvar.h"

namespace kolvar::app {

std::string UnitsWord(int32_t units) {
  switch (units) {
    case kvPounds: return "lb";
    case kvKilograms: return "kg";
    case kvGrams: return "g";
    case kvOunces: return "oz";
    case kvPoundsOunces: return "lb-oz";
    case kvMetro: return "MM";
    default: return "";
  }
}

std::string ShortNumber(float value) {
  // Only NaN differs from itself, which tells it apart from infinity here.
  if (!std::isfinite(value)) return value != value ? "nan" : "inf";
  const std::string shown = SingleToText(value);
  return shown == "-0" ? "0" : shown;
}

double ShortDouble(float value) {
  if (!std::isfinite(value)) return value;
  const std::string shown = ShortNumber(value);
  double number = 0;
  std::from_chars(shown.data(), shown.data() + shown.size(), number);
  return number;
}

namespace {

// Ounces of a pounds-ounces display to at most three decimals: the
// remainder of a single carries noise (164.3 - 160 is 4.300003).
std::string OuncesText(double ounces) {
  char text[64];  // room for the pounds of the largest single
  const auto result = std::to_chars(text, text + sizeof text, ounces,
                                    std::chars_format::fixed, 3);
  // Three decimals are always written, so the zeros stop at the point: "4.300" becomes "4.3", and
  // "10.000" becomes "10." and then "10", keeping the zero of the ten.
  std::string shown(text, result.ptr);
  while (shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return shown;
}

}  // namespace

PoundsOunces SplitOunces(float wt) {
  // Splits the magnitude and puts the sign back at the end, because floor would take -29 / 16 down
  // to -2. With 29 it gives 1 lb and 13 oz, then both are negated.
  const double total = std::fabs(static_cast<double>(wt));
  double pounds = std::floor(total / 16);
  double ounces = std::round((total - pounds * 16) * 1000) / 1000;
  // Rounding can fill up a pound: 31.9999 oz is 1 lb and 15.9999 oz, which rounds to 16 and is
  // carried over to give 2 lb 0 oz.
  if (ounces >= 16) {
    pounds += 1;
    ounces -= 16;
  }
  // "+ 0.0" turns a negated zero into 0.
  if (wt < 0) return {-pounds + 0.0, -ounces + 0.0};
  return {pounds, ounces};
}

std::string WeightWords(float wt, int32_t units) {
  if (units == kvPoundsOunces && std::isfinite(wt)) {
    const PoundsOunces split = SplitOunces(wt);
    // Looks at both parts, since under one pound only the ounces carry the sign: -5 oz reads "-0
    // lb 5 oz (-5 oz)".
    const bool negative = split.pounds < 0 || split.ounces < 0;
    return std::string(negative ? "-" : "") +
           OuncesText(std::fabs(split.pounds)) + " lb " +
           OuncesText(std::fabs(split.ounces)) + " oz (" + ShortNumber(wt) +
           " oz)";
  }
  const std::string unit = UnitsWord(units);
  return ShortNumber(wt) + (unit.empty() ? " (no units)" : " " + unit);
}

std::vector<std::string> StatusWords(const StatusFlags& f) {
  std::vector<std::string> words;
  ForEachStatusWord(f, [&](const char* word) { words.emplace_back(word); });
  return words;
}

std::string JoinWords(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) {
    if (!joined.empty()) joined += ", ";
    joined += w;
  }
  return joined;
}

std::string CapacityCondition(const StatusFlags& f) {
  std::vector<std::string> words;
  if (f.over_capacity) words.emplace_back("over capacity");
  if (f.under_capacity) words.emplace_back("under capacity");
  return JoinWords(words);
}

std::string WeightOrCondition(float wt, int32_t units, const StatusFlags& f) {
  const std::string condition = CapacityCondition(f);
  return condition.empty() ? WeightWords(wt, units) : condition;
}

std::string ReadingWords(float wt, int32_t units, const StatusFlags& f,
                         std::size_t weight_width) {
  std::string line = WeightOrCondition(wt, units, f);
  // Pads but never cuts: at width 14, "2.5 kg" gets eight blanks, while a longer text keeps its
  // full length.
  line.resize(std::max(line.size(), weight_width), ' ');
  // The condition already stands in the weight's place.
  StatusFlags rest = f;
  rest.over_capacity = false;
  rest.under_capacity = false;
  return line + "  " + JoinWords(StatusWords(rest));
}

std::string OutcomeWords(const std::string& command,
                         const std::vector<std::string>& refusal,
                         const StatusFlags& f) {
  const std::string reports = JoinWords(StatusWords(f));
  // An empty list of reasons is what marks the command as taken, so a caller that has no refusal
  // check for a command gets this wording.
  if (refusal.empty()) {
    return "the scale took the " + command + " command; it reports " + reports;
  }
  std::string reasons;
  for (const std::string& r : refusal) {
    if (!reasons.empty()) reasons += "; ";
    reasons += r;
  }
  return "the scale refused the " + command + " command: " + reasons +
         "; it reports " + reports;
}

}  // namespace kolvar::app
