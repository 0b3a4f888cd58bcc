// The JSON the gateway publishes: readings, link events and command replies.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "kolvar/scale.h"

namespace kolvar::gateway {

using Json = nlohmann::ordered_json;

// "2024-05-01T12:00:00.123456Z".
std::string UtcTimeText(std::chrono::system_clock::time_point time);

// Every status flag by name; the range, the mode and the zero error only
// when the scale sent the third status byte.
Json FlagsJson(const Status& status);

// One reading: value (null over or under capacity, with "condition"),
// units, the weight text as the scale sent it, flags, resolution, time and
// the scale's reading sequence number. A pounds-ounces display gives its
// value in ounces, with "display_units": "lb-oz".
Json ReadingJson(const Reading& reading, uint64_t sequence);

// A link event of the control ("closed", "timeout", a socket error ...).
Json LinkEventJson(int16_t code, std::chrono::system_clock::time_point time);
// The gateway's own events on a scale's link: "opened", "open-failed" (with
// the reason and the seconds until the next attempt, when there is one).
Json OpenEventJson(bool opened, const std::string& reason, double retry_seconds,
                   std::chrono::system_clock::time_point time);

// Text as JSON takes it: bytes that are not UTF-8 become U+FFFD.
std::string Dump(const Json& json);

}  // namespace kolvar::gateway
