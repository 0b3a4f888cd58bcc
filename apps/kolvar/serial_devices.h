// The serial devices of this machine, by the paths that --serial and a
// control's DevicePath take: what `kolvar ports` prints and kolvar-setup
// offers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kolvar::app {

struct SerialDevice {
  std::string path;
  // What it is, in words ("USB serial adapter (ftdi_sio)"), or for a stable
  // name the device it leads to now ("-> /dev/ttyUSB0").
  std::string note;
  // For a stable name, the device it leads to now; empty when it leads
  // nowhere, and for the devices themselves.
  std::string target;
};

struct SerialDevices {
  // /dev/serial/by-id names, which stay the same whatever order adapters
  // are plugged in; by name.
  std::vector<SerialDevice> stable;
  // ttyS ports with a UART behind them, ttyUSB and ttyACM devices, in
  // natural order (ttyS2 before ttyS10).
  std::vector<SerialDevice> devices;
};

// Reads /dev and /sys under root ("/" but in tests); the paths it gives are
// those of the machine, without the root.
SerialDevices ListSerialDevices(const std::filesystem::path& root = "/");

}  // namespace kolvar::app
