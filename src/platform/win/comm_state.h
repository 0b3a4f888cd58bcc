// What a serial line settings text means for the Win32 communications API,
// and what the driver's error flags mean as CommEvent codes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/line_settings_text.h"

namespace kolvar {

// Sets the speed and the line format in dcb, binary mode, DTR and RTS on,
// and every kind of flow control, error replacement and abort on error off.
void ApplyLineSettings(const LineSettings& settings, DCB& dcb);

// The CommEvent codes of the error flags that ClearCommError reports (CE_*),
// in the order the classic component raised them: 1001 break, 1004 framing
// error, 1006 overrun, 1008 receive buffer overflow, 1009 parity error,
// 1010 transmit buffer full.
std::vector<int16_t> CommEventsFromErrors(DWORD errors);

}  // namespace kolvar
