// Bytes read from a line with error marking on (PARMRK with INPCK): a line
// error arrives as 0xFF 0x00 and the character, a break as 0xFF 0x00 0x00,
// and a data byte 0xFF as 0xFF 0xFF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kolvar {

struct MarkedInput {
  std::string data;
  // CommEvent codes of the marks found, each once, in order of appearance:
  // 1001 break; 1009 parity error when parity is checked, else 1004 framing
  // error (the only error a line without parity can mark).
  std::vector<int16_t> events;
  // The start of a mark cut off by the end of the read; it goes in front of
  // the next read's bytes.
  std::string pending;
};

MarkedInput DecodeMarkedInput(std::string_view bytes, bool parity_checked);

}  // namespace kolvar
