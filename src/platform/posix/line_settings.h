// What a serial line settings text means for termios.
#pragma once

#include <termios.h>

#include <optional>

#include "base/line_settings_text.h"

namespace kolvar {

// The termios speed constant of a baud rate, or nothing when Linux has none.
std::optional<speed_t> BaudConstant(int baud);

// Sets the raw mode, the line format, the speed and error marking in t;
// everything else about the line (modem control, flow control) is off.
void ApplyLineSettings(const LineSettings& settings, termios& t);

}  // namespace kolvar
