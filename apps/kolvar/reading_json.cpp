/*
 * Builds the JSON object of a reading and writes such an object as one line of text. AddReading
 * sets the keys in the order they are to appear, leaving the weight and its units to
 * AddReadingJson and the flags to FlagsJson. The weight text goes into the object as raw bytes, so
 * an object that holds it is to be written with JsonLine: the library's own dump throws by default
 * on bytes that are not UTF-8.
 */
#include "reading_json.h"

#include <cmath>
#include <string>

#include "json_text.h"
#include "kolvar/constants.h"

namespace kolvar::app {
namespace {

// Whole pounds as a JSON integer while a double holds them exactly.
nlohmann::ordered_json Pounds(double pounds) {
  constexpr double kExactUpTo = 9007199254740992.0;  // 2^53
  // 12.0 becomes 12. Below the limit the cast cannot overflow; a NaN fails the comparison and
  // stays a double.
  if (std::fabs(pounds) < kExactUpTo) {
    return static_cast<std::int64_t>(pounds);
  }
  return pounds;
}

}  // namespace

void AddReading(nlohmann::ordered_json& out, const Reading& reading) {
  out["resolution"] = ResolutionWord(reading.resolution);
  AddReadingJson(out, reading.value, reading.units, reading.status);
  out[kWeightTextKey] = reading.text;
  out["status"] = StatusWords(reading.status);
  out["flags"] = FlagsJson(reading.status);
}

void AddReadingJson(nlohmann::ordered_json& out, float wt, int32_t units,
                    const StatusFlags& flags) {
  const std::string condition = CapacityCondition(flags);
  const bool pounds_ounces = units == kvPoundsOunces;
  if (condition.empty()) {
    out["weight"] = ShortDouble(wt);
  } else {
    out["weight"] = nullptr;
  }
  out["units"] = pounds_ounces ? "oz" : UnitsWord(units);
  if (pounds_ounces) {
    out["display_units"] = UnitsWord(units);
    // A weight that is not finite is not split; both keys are still set, to null, so a
    // pounds-ounces reading has the same keys whatever its value.
    if (condition.empty() && std::isfinite(wt)) {
      const PoundsOunces split = SplitOunces(wt);
      out["pounds"] = Pounds(split.pounds);
      out["ounces"] = split.ounces;
    } else {
      out["pounds"] = nullptr;
      out["ounces"] = nullptr;
    }
  }
  if (!condition.empty()) out["condition"] = condition;
}

nlohmann::ordered_json FlagsJson(const StatusFlags& f) {
  nlohmann::ordered_json flags = {
      {"in_motion", f.in_motion},           {"at_zero", f.at_zero},
      {"under_capacity", f.under_capacity}, {"over_capacity", f.over_capacity},
      {"ram_error", f.ram_error},           {"eeprom_error", f.eeprom_error},
      {"rom_error", f.rom_error},           {"calib_error", f.calib_error}};
  // Without the third byte these keys are left out, since false would claim something the scale
  // did not say.
  if (f.has_third_byte) {
    flags["net"] = f.net;
    flags["high_range"] = f.high_range;
    flags["zero_error"] = f.zero_error;
  }
  return flags;
}

std::string ResolutionWord(Resolution resolution) {
  switch (resolution) {
    case Resolution::kHigh: return "high";
    case Resolution::kMetrology: return "metrology";
    default: return "standard";
  }
}

std::string JsonLine(const nlohmann::ordered_json& object) {
  using json = nlohmann::ordered_json;
  if (!object.is_object()) {
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  std::string line = "{";
  for (const auto& [key, value] : object.items()) {
    // Only the opening brace is there before the first member, so a size above 1 means a comma is
    // due.
    if (line.size() > 1) line += ',';
    line += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
    line += ':';
    // This looks at the object's own members only: a weight_text nested deeper goes through dump,
    // where bytes that are not UTF-8 are replaced.
    if (key == kWeightTextKey && value.is_string()) {
      line += JsonString(value.get_ref<const std::string&>());
    } else {
      line += value.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }
  return line + "}";
}

}  // namespace kolvar::app
