// How this system names a serial device, for the command's help.
#pragma once

namespace kolvar::app {
inline constexpr char kSerialExample[] = "COM3";
inline constexpr char kSerialOptionHelp[] =
    "The scale's serial port, e.g. COM3 (see kolvar ports)";
}  // namespace kolvar::app
