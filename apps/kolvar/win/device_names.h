// How this system names a serial device, for the command's help and for
// hints on a name it does not use.
#pragma once

#include <string>

namespace kolvar::app {
inline constexpr char kSerialExample[] = "COM3";
inline constexpr char kSerialOptionHelp[] =
    "The scale's serial port, e.g. COM3 (see kolvar ports)";

// For a serial port name that did not open: a word on device paths, which
// are another system's names; empty otherwise.
inline std::string SerialNameHint(const std::string& typed) {
  if (typed.compare(0, 5, "/dev/") == 0) {
    return typed +
           " is a Linux name; here a serial port is named COM1, "
           "COM2, ...";
  }
  return "";
}
}  // namespace kolvar::app
