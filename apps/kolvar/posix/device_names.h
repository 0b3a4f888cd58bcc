// How this system names a serial device, for the command's help.
#pragma once

namespace kolvar::app {
inline constexpr char kSerialExample[] = "/dev/ttyUSB0";
inline constexpr char kSerialOptionHelp[] =
    "The scale's serial device, e.g. /dev/ttyUSB0 or a /dev/serial/by-id/ "
    "name (see kolvar ports)";
}  // namespace kolvar::app
