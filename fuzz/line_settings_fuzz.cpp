// Any text as serial line settings: refused with a reason, or accepted
// within the documented ranges, written back to the same settings, and
// taken by the simulator with the same character length on the wire.
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/posix/line_settings.h"
#include "sim/serial_timing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kolvar::LineSettingsParse parse = kolvar::ParseLineSettings(text);
  if (!parse.settings) {
    if (parse.problem.empty()) __builtin_trap();
    return 0;
  }
  if (!parse.problem.empty()) __builtin_trap();
  const kolvar::LineSettings& s = *parse.settings;
  if (s.baud < 50 || s.baud > 4000000 || s.data_bits < 5 || s.data_bits > 8 ||
      std::string_view("NEOMS").find(s.parity) == std::string_view::npos ||
      s.half_stop_bits < 2 || s.half_stop_bits > 4) {
    __builtin_trap();
  }
  const std::string stop = s.half_stop_bits == 2   ? "1"
                           : s.half_stop_bits == 3 ? "1.5"
                                                   : "2";
  const std::string canonical = std::to_string(s.baud) + "," + s.parity + "," +
                                std::to_string(s.data_bits) + "," + stop;
  const kolvar::LineSettingsParse again = kolvar::ParseLineSettings(canonical);
  if (!again.settings || !(*again.settings == s)) __builtin_trap();
  termios t{};
  kolvar::ApplyLineSettings(s, t);

  kolvar::sim::SerialTiming timing;
  try {
    timing = kolvar::sim::ParseSerialSettings(text);
  } catch (const std::invalid_argument&) {
    __builtin_trap();  // the control takes what the simulator refuses
  }
  const double bits =
      1 + s.data_bits + (s.parity == 'N' ? 0 : 1) + s.half_stop_bits / 2.0;
  if (timing.baud != s.baud || timing.bits_per_char != bits) __builtin_trap();
  return 0;
}
