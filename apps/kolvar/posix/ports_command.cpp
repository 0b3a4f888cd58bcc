// kolvar ports: the serial devices of this machine, by the names that
// --serial takes.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "serial_devices.h"

namespace kolvar::app {
namespace {

// The first pass finds the longest path, the second pads each path to that width plus two spaces
// so the notes line up. Beside /dev/ttyUSB0 (12 characters), /dev/ttyS0 (10) gets 4 spaces.
void Print(const std::vector<SerialDevice>& ports) {
  std::size_t width = 0;
  for (const SerialDevice& p : ports) width = std::max(width, p.path.size());
  for (const SerialDevice& p : ports) {
    std::cout << "  " << p.path << std::string(width - p.path.size() + 2, ' ')
              << p.note << "\n";
  }
}

int ListPorts() {
  const SerialDevices found = ListSerialDevices();
  if (found.devices.empty() && found.stable.empty()) {
    std::cout << "No serial devices found. A USB serial adapter shows up as "
                 "/dev/ttyUSB0 or /dev/ttyACM0 once it is plugged in; run "
                 "kolvar ports again then.\n";
    // Finding no device is an answer, not an error, so the status is still 0.
    return 0;
  }
  if (!found.devices.empty()) {
    std::cout << "Serial devices:\n";
    Print(found.devices);
  }
  if (!found.stable.empty()) {
    std::cout << "Stable names (they stay the same when devices are "
                 "plugged in another order):\n";
    Print(found.stable);
  }
  // The early return above leaves at least one list filled, so front() of devices is reached only
  // when it has an entry. A stable name is preferred because it survives replugging.
  std::cout << "Use one with --serial, for example: kolvar weigh --serial "
            << (found.stable.empty() ? found.devices.front().path
                                     : found.stable.front().path)
            << "\n";
  return 0;
}

}  // namespace

void AddPortsCommand(CLI::App& app, int* status) {
  auto* cmd = app.add_subcommand(
      "ports", "List this machine's serial devices, to use with --serial");
  cmd->callback([status] { *status = ListPorts(); });
}

}  // namespace kolvar::app
