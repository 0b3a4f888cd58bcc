// One reading as JSON, in the one vocabulary of every JSON that carries a
// reading (weigh, units, watch, the gateway):
//   "resolution"  "standard", "high" or "metrology"
//   "weight"      the number, null over or under capacity, with
//   "condition"   "over capacity" or "under capacity" then
//   "units"       the units of "weight"; a pounds-ounces display adds
//                 "display_units" "lb-oz", "pounds" and "ounces"
//   "weight_text" the weight field as the scale sent it, byte for byte
//   "status"      the status in words, "stable" or "in motion" first
//   "flags"       every status flag, true or false
//   "time"        when the reading came, ISO 8601 with its offset from UTC
//   "sequence"    its number, from 1, where a command shows many
// AddReading gives all but the last two, which each caller keeps by its
// own clock and count.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "describe.h"

namespace kolvar::app {

// Adds "resolution", the weight (AddReadingJson), "weight_text", "status"
// and "flags".
void AddReading(nlohmann::ordered_json& out, const Reading& reading);

// Adds "weight" and the "units" it is in. Over or under capacity the scale
// shows no number: "weight" is null and "condition" says which. A
// pounds-ounces display adds "display_units": "lb-oz" and "pounds" and
// "ounces" (see SplitOunces), and its "weight" is the total in ounces, with
// "units": "oz".
void AddReadingJson(nlohmann::ordered_json& out, float wt, int32_t units,
                    const StatusFlags& flags);

// The status flags as one object: the eight of the first two status bytes,
// then "net", "high_range" and "zero_error" when the scale sent the third.
nlohmann::ordered_json FlagsJson(const StatusFlags& flags);

// "standard", "high" or "metrology".
std::string ResolutionWord(Resolution resolution);

// The key of the weight field as the scale sent it: bytes, not UTF-8.
inline constexpr const char* kWeightTextKey = "weight_text";

// The object as one compact line of JSON, without the line end. Its
// "weight_text" is written byte for byte, every byte that is not printable
// ASCII as \u00XX (JsonString), where a JSON library would replace bytes
// that are not UTF-8; every other string is text, written as UTF-8.
std::string JsonLine(const nlohmann::ordered_json& object);

}  // namespace kolvar::app
