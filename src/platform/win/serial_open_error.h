// What to tell the application when a serial device cannot be opened.
#pragma once

#include <cstdint>
#include <string>

#include "kolvar/error.h"

namespace kolvar {

// code is the GetLastError() of the failed CreateFile.
ComponentError SerialOpenError(int16_t port, const std::string& path,
                               unsigned long code);

}  // namespace kolvar
