#include "protocol/status_decoding.h"

#include "protocol/framing.h"

namespace kolvar {
namespace {

int16_t Flag(unsigned byte, unsigned mask) {
  return (byte & mask) != 0 ? kTrue : kFalse;
}

}  // namespace

StatusReading ReadStatusReply(std::string_view reply) {
  StatusReading status;
  const std::size_t terminator = reply.find(tqs::kTerminator);
  if (terminator == std::string_view::npos || terminator == 0) return status;
  const std::size_t lf = reply.rfind(tqs::kLf, terminator - 1);
  if (lf == std::string_view::npos) return status;

  // The terminator's own bytes stand in for a short line, and neither CR
  // nor ETX has the continuation bit, so byte 3 never lies past the reply.
  std::size_t at = lf + 1;
  auto next_byte = [&]() -> unsigned {
    const unsigned byte = static_cast<unsigned char>(reply[at++]) & 0x7Fu;
    status.chars += static_cast<char>(byte);
    return byte;
  };

  const unsigned first = next_byte();
  status.in_motion = Flag(first, 0x01);
  status.at_zero = Flag(first, 0x02);
  status.ram_error = Flag(first, 0x04);
  status.eeprom_error = Flag(first, 0x08);

  const unsigned second = next_byte();
  status.under_capacity = Flag(second, 0x01);
  status.over_capacity = Flag(second, 0x02);
  status.rom_error = Flag(second, 0x04);
  status.calib_error = Flag(second, 0x08);

  if ((second & 0x40u) != 0) {
    const unsigned third = next_byte();
    status.range = (third & 0x03u) == 0x03u ? kvHighRange : kvLowRange;
    status.mode = (third & 0x04u) != 0 ? kvNetMode : kvGrossMode;
    status.zero_error = Flag(third, 0x08);
  }
  return status;
}

}  // namespace kolvar
