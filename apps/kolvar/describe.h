// Words for what the control reports: units, weights, status flags and
// ScaleCommEvent codes, for people reading the watch and one-shot output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kolvar {
class Kolvar;
}

namespace kolvar::app {

// The short unit name: "lb", "kg", "g", "oz", "lb-oz", "MM", or "" when the
// scale sent none (or a value outside the enumeration).
std::string UnitsWord(int32_t units);

// A weight as a person reads it: "12.34 lb", "10 lb 4.5 oz (164.5 oz)" for
// a pounds-ounces display (wt then holds ounces), "12.34 (no units)".
std::string WeightWords(float wt, int32_t units);

// The shortest decimal text that reads back as the same single, and that
// number as a double, so JSON shows 12.34 and not 12.340000152587891.
std::string ShortNumber(float value);
double ShortDouble(float value);

struct StatusFlags {
  bool in_motion = false;
  bool at_zero = false;
  bool ram_error = false;
  bool eeprom_error = false;
  bool under_capacity = false;
  bool over_capacity = false;
  bool rom_error = false;
  bool calib_error = false;
  // The range, the gross/net mode and the zero error come in a third status
  // byte that not every scale sends; without it they mean nothing.
  bool has_third_byte = false;
  bool high_range = false;
  bool net = false;
  bool zero_error = false;
};

StatusFlags FlagsOf(const Kolvar& control);

// "stable" or "in motion" first, then every flag that is set, for example
// {"in motion", "at zero", "net", "over capacity"}.
std::vector<std::string> StatusWords(const StatusFlags& flags);
std::string JoinWords(const std::vector<std::string>& words);

// A ScaleCommEvent code in words. Codes other than 1 to 5 are socket error
// numbers, stored as 16-bit signed values.
std::string EventWords(int16_t code);
// A short name for JSON: "weight", "status", "closed", "timeout",
// "serial-error", "socket-error".
std::string EventName(int16_t code);
// The socket error number as the component reported it (40006, not -25530).
int32_t SocketErrorNumber(int16_t code);
// What a socket error means and what to do, for example "connection
// refused: nothing accepts connections on that port".
std::string SocketErrorWords(int32_t number);

}  // namespace kolvar::app
