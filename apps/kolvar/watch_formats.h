// One reading as kolvar watch writes it, as text, JSON or CSV: the same
// fields in each, the sequence number, the time (local, ISO 8601 with
// milliseconds and offset), the resolution, the weight or the capacity
// condition in its place, the units, the weight field as the scale sent it,
// and the status in words and as flags.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kolvar/scale.h"

namespace kolvar::app {

// {"event":"reading","sequence":1,"time":"...","resolution":"standard",
// "weight":12.34,"units":"lb",...,"weight_text":"   12.34 lb",
// "status":["stable"],"flags":{...}}, as AddReadingJson and FlagsJson
// give the weight and the flags. Write it with JsonLine.
nlohmann::ordered_json ReadingRecord(const Reading& reading,
                                     std::uint64_t sequence);

// The CSV header, and one reading under it. Every field of the record has
// its column; the flags have one each ("in_motion", ...), empty for net,
// high_range and zero_error when the scale sent no third status byte, as
// are display_units, pounds and ounces except for a pounds-ounces display.
// Booleans are true or false, a missing number is empty, the status words
// are joined by ", ", and the weight text is written as CsvBytes.
std::string CsvHeader();
std::string CsvReadingLine(const nlohmann::ordered_json& record);

// The reading for a person, on one line:
// 2026-12-24T07:01:07.123+01:00  #1  standard  "   12.34 lb"  12.34 lb  stable
// that is the time, the sequence, the resolution, the weight text as a JSON
// string, then the reading in words (ReadingWords).
std::string TextReadingLine(const Reading& reading, std::uint64_t sequence);

}  // namespace kolvar::app
