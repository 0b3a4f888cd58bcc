// The host the kolvar command runs the control on: here, the Windows host.
#pragma once

#include <functional>
#include <string>

#include "kolvar/win_host.h"

namespace kolvar::app {
using AppHost = WinHost;

struct SerialDeviceChange {
  std::string path;
  std::string was;
  std::string now;
};
using SerialDeviceChanged = std::function<void(const SerialDeviceChange&)>;

// A COM port is named by the system, not by a link that another program
// can point elsewhere: the Windows serial port has no such change to tell.
inline void OnSerialDeviceChanged(AppHost&, SerialDeviceChanged) {}
}  // namespace kolvar::app
