/*
 * Turns the bytes of a weight reply into a field of text, its units and a finite number.
 * ReadWeightReply runs the chain: the field is cut out, its markers give the units, and the units
 * decide how the number is read. That order matters because a pounds-ounces field holds two
 * numbers folded into one. No state is kept between calls, and a number that does not fit leaves
 * as an exception.
 */
#include "protocol/weight_decoding.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>

#include "kolvar/error.h"
#include "protocol/framing.h"
#include "protocol/number_reading.h"

namespace kolvar {
namespace {

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(
      lower.begin(), lower.end(), lower.begin(),
      [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// A double taken to single precision; beyond the single range it overflows.
float ToSingle(double value) {
  // A double just above FLT_MAX can still round down to it, so only a cast that gives infinity is
  // refused.
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) {
    const float rounded = static_cast<float>(value);
    if (std::isinf(rounded)) {
      throw Error(error_number::kOverflow,
                  "Overflow: the ounces of a pounds-ounces weight do not fit "
                  "single precision");
    }
  }
  return static_cast<float>(value);
}

}  // namespace

KV_UOM_ENUM UnitsOfWeightField(std::string_view field) {
  const std::string lower = Lowercase(field);
  const auto holds = [&](std::string_view marker) {
    return lower.find(marker) != std::string::npos;
  };
  // "kg" also contains "g", so testing "g" first would read kilograms as grams.
  if (holds("kg")) return kvKilograms;
  if (holds("g")) return kvGrams;
  if (holds("mm")) return kvMetro;
  const bool ounces = holds("oz");
  const bool pounds = holds("lb");
  if (ounces && pounds) return kvPoundsOunces;
  if (ounces) return kvOunces;
  if (pounds) return kvPounds;
  return kvNotAvailable;
}

double ValueOfWeightField(std::string_view field, KV_UOM_ENUM units) {
  if (units != kvPoundsOunces) return ReadNumber(field);
  const double pounds = ReadNumber(field);
  // Needs "lb" in the field, which holds when the units came from UnitsOfWeightField for the same
  // text. "5 lb 3.5 oz" gives 5 x 16 + 3.5 = 83.5.
  const std::size_t lb = Lowercase(field).find("lb");
  const double ounces = ToSingle(ReadNumber(field.substr(lb + 2)));
  const double total = pounds * 16 + ounces;
  // Finite pounds can still be too many ounces for a double; an infinity
  // must never reach Wt.
  if (!std::isfinite(total)) {
    throw Error(error_number::kOverflow,
                "Overflow: the pounds of a pounds-ounces weight are too many "
                "ounces to be held");
  }
  return total;
}

std::optional<WeightField> WeightFieldOfReply(std::string_view reply) {
  if (reply.empty() || reply.front() != tqs::kLf) return std::nullopt;
  WeightField field;
  const std::size_t line_end = reply.find(tqs::kLineBreak);
  if (line_end != std::string_view::npos) {
    field.has_line = true;
    // Skips the leading LF: with "12 kg" the line break is at 6, so 5 characters are taken from 1.
    field.text = std::string(reply.substr(1, line_end - 1));
  }
  return field;
}

std::optional<WeightReading> ReadWeightReply(std::string_view reply) {
  const std::optional<WeightField> field = WeightFieldOfReply(reply);
  if (!field) return std::nullopt;
  WeightReading reading;
  static_cast<WeightField&>(reading) = *field;
  reading.units = UnitsOfWeightField(reading.text);
  reading.value = ValueOfWeightField(reading.text, reading.units);
  return reading;
}

}  // namespace kolvar
