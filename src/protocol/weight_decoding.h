#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kolvar/constants.h"

namespace kolvar {

// The units named by the markers in a weight field, ignoring case: "kg",
// then "g", then "MM", then "oz" and "lb" together, "oz" alone, "lb" alone.
KV_UOM_ENUM UnitsOfWeightField(std::string_view field);

// The number of a weight field in the given units; for pounds-ounces the
// weight in ounces (pounds x 16 + ounces). Always finite: a number, or a
// weight in ounces, beyond double range throws kolvar::Error (overflow), as
// do ounces beyond single range.
double ValueOfWeightField(std::string_view field, KV_UOM_ENUM units);

struct WeightField {
  bool has_line = false;  // the reply holds CR LF after its LF
  std::string text;       // the weight field as received, WtString
};

// The weight field of a whole reply (LF, field, CR LF, ...), or nothing when
// the reply does not start with LF. A reply without CR LF has an empty field.
std::optional<WeightField> WeightFieldOfReply(std::string_view reply);

struct WeightReading : WeightField {
  KV_UOM_ENUM units = kvNotAvailable;
  double value = 0;
};

// The field, its units and its number, in one go.
std::optional<WeightReading> ReadWeightReply(std::string_view reply);

}  // namespace kolvar
