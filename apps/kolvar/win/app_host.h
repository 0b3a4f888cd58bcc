// The host the kolvar command runs the control on: here, the Windows host.
#pragma once

#include "kolvar/win_host.h"

namespace kolvar::app {
using AppHost = WinHost;
}  // namespace kolvar::app
