// The host the kolvar command runs the control on: here, the POSIX host.
#pragma once

#include "kolvar/posix_host.h"

namespace kolvar::app {
using AppHost = PosixHost;
}  // namespace kolvar::app
