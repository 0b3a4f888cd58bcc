#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kolvar/constants.h"

namespace kolvar {

// The status line of a reply, decoded. Flags are 16-bit truth values.
struct StatusReading {
  int16_t in_motion = kFalse;
  int16_t at_zero = kFalse;
  int16_t ram_error = kFalse;
  int16_t eeprom_error = kFalse;
  int16_t under_capacity = kFalse;
  int16_t over_capacity = kFalse;
  int16_t rom_error = kFalse;
  int16_t calib_error = kFalse;
  KV_RANGE_ENUM range = kvLowRange;
  KV_MODE_ENUM mode = kvNetMode;
  int16_t zero_error = kFalse;
  std::string chars;  // the status bytes, masked to 7 bits
};

// Decodes the status line: the characters after the last LF before the
// reply's first CR ETX. Two status bytes, and a third when byte 2 has its
// continuation bit (0x40). A reply without a status line reads as cleared
// flags and no characters.
StatusReading ReadStatusReply(std::string_view reply);

}  // namespace kolvar
