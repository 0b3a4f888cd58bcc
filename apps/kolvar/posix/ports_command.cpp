// kolvar ports: the serial devices of this machine, by the names that
// --serial takes.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"

namespace kolvar::app {
namespace {

namespace fs = std::filesystem;

struct Port {
  std::string path;
  std::string note;
};

// Natural order, so ttyS2 comes before ttyS10.
bool ByNumber(const Port& a, const Port& b) {
  const auto split = [](const std::string& p) {
    const std::size_t digits = p.find_last_not_of("0123456789") + 1;
    unsigned long number = 0;
    std::from_chars(p.data() + digits, p.data() + p.size(), number);
    return std::make_pair(p.substr(0, digits), number);
  };
  return split(a.path) < split(b.path);
}

std::vector<std::string> DeviceNames(const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > prefix.size() && name.rfind(prefix, 0) == 0 &&
        name.find_first_not_of("0123456789", prefix.size()) ==
            std::string::npos) {
      names.push_back(name);
    }
  }
  return names;
}

std::optional<std::string> ReadLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::string Driver(const std::string& name) {
  std::error_code ec;
  const fs::path driver =
      fs::read_symlink("/sys/class/tty/" + name + "/device/driver", ec);
  return ec ? "" : driver.filename().string();
}

std::string Access(const std::string& path) {
  return access(path.c_str(), R_OK | W_OK) == 0
             ? ""
             : "  (no read/write access for you: see its group with ls -l)";
}

// A ttyS node exists for every possible UART; only those with a device
// behind them and a known port type are real.
std::vector<Port> OnBoardPorts() {
  std::vector<Port> ports;
  std::error_code ec;
  const bool sysfs = fs::is_directory("/sys/class/tty", ec);
  for (const std::string& name : DeviceNames("ttyS")) {
    const std::string path = "/dev/" + name;
    const fs::path sys = "/sys/class/tty/" + name;
    if (!sysfs) {
      ports.push_back({path, "possible: this system does not tell"});
      continue;
    }
    if (!fs::exists(sys / "device", ec)) continue;
    const std::optional<std::string> type = ReadLine(sys / "type");
    if (type && *type == "0") continue;
    ports.push_back({path, (type ? "on-board serial port"
                                 : "possible on-board serial port") +
                               Access(path)});
  }
  return ports;
}

std::vector<Port> UsbPorts() {
  std::vector<Port> ports;
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    for (const std::string& name : DeviceNames(prefix)) {
      const std::string driver = Driver(name);
      const std::string kind = std::string(prefix) == "ttyUSB"
                                   ? "USB serial adapter"
                                   : "USB modem-class serial device";
      const std::string path = "/dev/" + name;
      ports.push_back(
          {path,
           kind + (driver.empty() ? "" : " (" + driver + ")") + Access(path)});
    }
  }
  return ports;
}

std::vector<Port> ById() {
  std::vector<Port> ports;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", ec)) {
    std::error_code link_ec;
    const fs::path target = fs::canonical(entry.path(), link_ec);
    ports.push_back({entry.path().string(),
                     link_ec ? "points nowhere now" : "-> " + target.string()});
  }
  std::sort(ports.begin(), ports.end(),
            [](const Port& a, const Port& b) { return a.path < b.path; });
  return ports;
}

void Print(const std::vector<Port>& ports) {
  std::size_t width = 0;
  for (const Port& p : ports) width = std::max(width, p.path.size());
  for (const Port& p : ports) {
    std::cout << "  " << p.path << std::string(width - p.path.size() + 2, ' ')
              << p.note << "\n";
  }
}

int ListPorts() {
  std::vector<Port> devices = OnBoardPorts();
  std::vector<Port> usb = UsbPorts();
  devices.insert(devices.end(), usb.begin(), usb.end());
  std::sort(devices.begin(), devices.end(), ByNumber);
  const std::vector<Port> by_id = ById();
  if (devices.empty() && by_id.empty()) {
    std::cout << "No serial devices found. A USB serial adapter shows up as "
                 "/dev/ttyUSB0 or /dev/ttyACM0 once it is plugged in; run "
                 "kolvar ports again then.\n";
    return 0;
  }
  if (!devices.empty()) {
    std::cout << "Serial devices:\n";
    Print(devices);
  }
  if (!by_id.empty()) {
    std::cout << "Stable names (they stay the same when devices are "
                 "plugged in another order):\n";
    Print(by_id);
  }
  std::cout << "Use one with --serial, for example: kolvar weigh --serial "
            << (by_id.empty() ? devices.front().path : by_id.front().path)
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
