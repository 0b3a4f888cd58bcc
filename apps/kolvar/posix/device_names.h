// How this system names a serial device, for the command's help and for
// hints on a name it does not use.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>

namespace kolvar::app {
inline constexpr char kSerialExample[] = "/dev/ttyUSB0";
inline constexpr char kSerialOptionHelp[] =
    "The scale's serial device, e.g. /dev/ttyUSB0 or a /dev/serial/by-id/ "
    "name (see kolvar ports)";

// For a serial device name that did not open: "did you mean /dev/ttyUSB0?"
// for ttyUSB0 when /dev/ttyUSB0 is there, a word on Windows's COM names;
// empty otherwise.
inline std::string SerialNameHint(const std::string& typed) {
  if (typed.empty() || typed.find('/') != std::string::npos) return "";
  const bool com =
      typed.size() > 3 &&
      (typed.compare(0, 3, "COM") == 0 || typed.compare(0, 3, "com") == 0) &&
      std::isdigit(static_cast<unsigned char>(typed[3]));
  if (com) {
    return typed +
           " is a Windows name, and here a serial device is a path such as "
           "/dev/ttyS0 or /dev/ttyUSB0";
  }
  std::error_code error;
  if (std::filesystem::exists("/dev/" + typed, error)) {
    return "did you mean /dev/" + typed + "?";
  }
  return "";
}
}  // namespace kolvar::app
