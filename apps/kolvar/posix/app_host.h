// The host the kolvar command runs the control on: here, the POSIX host.
#pragma once

#include <utility>

#include "kolvar/posix_host.h"

namespace kolvar::app {
using AppHost = PosixHost;

// Tells of a serial device path that led to another device when a link was
// opened again.
inline void OnSerialDeviceChanged(AppHost& host, SerialDeviceChanged callback) {
  host.SetOnSerialDeviceChanged(std::move(callback));
}
}  // namespace kolvar::app
