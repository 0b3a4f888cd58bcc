// The weight of one reading as JSON, for weigh, units and watch.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "describe.h"

namespace kolvar::app {

// Adds "weight" and the "units" it is in. Over or under capacity the scale
// shows no number: "weight" is null and "condition" says which. A
// pounds-ounces display adds "display_units": "lb-oz" and "pounds" and
// "ounces" (see SplitOunces), and its "weight" is the total in ounces, with
// "units": "oz".
void AddReadingJson(nlohmann::ordered_json& out, float wt, int32_t units,
                    const StatusFlags& flags);

}  // namespace kolvar::app
