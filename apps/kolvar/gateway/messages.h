// The JSON the gateway publishes: readings, link events and command replies.
// A reading has the same fields as in the command's own JSON
// (reading_json.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "kolvar/scale.h"

namespace kolvar::gateway {

using Json = nlohmann::ordered_json;

// "2024-05-01T12:00:00.123456Z", or those characters appended to out.
std::string UtcTimeText(std::chrono::system_clock::time_point time);
void AppendUtcTimeText(std::string& out,
                       std::chrono::system_clock::time_point time);

// The status as words and as flags by name: "status" and "flags".
void AddStatusJson(Json& out, const Status& status);

// Adds one reading to out: weight (null over or under capacity, with
// "condition"), units (for a pounds-ounces display the weight in ounces,
// with "display_units", "pounds" and "ounces"), the weight text as the
// scale sent it, status, flags, resolution and time.
void AddReadingFields(Json& out, const Reading& reading);
// A published reading: its fields and the scale's reading sequence number.
Json ReadingJson(const Reading& reading, uint64_t sequence);
// The same reading as Dump(ReadingJson(reading, sequence)), byte for byte,
// written into `out` (cleared first) without building a tree: a scale
// publishes ten a second, and its buffer keeps its capacity between them.
void WriteReadingJson(std::string& out, const Reading& reading,
                      uint64_t sequence);

// A link event of the control ("closed", "timeout", a socket error ...).
Json LinkEventJson(int16_t code, std::chrono::system_clock::time_point time);
// The gateway's own events on a scale's link: "opened", "open-failed" (with
// the reason and the seconds until the next attempt, when there is one).
Json OpenEventJson(bool opened, const std::string& reason, double retry_seconds,
                   std::chrono::system_clock::time_point time);

// One line of JSON: the weight text byte for byte (each byte that is not
// printable ASCII as \u00XX), other text as UTF-8, with bytes that are not
// UTF-8 replaced by U+FFFD.
std::string Dump(const Json& json);

}  // namespace kolvar::gateway
