/*
 * Finds serial ports by reading directory entries under dev and sys, without opening any port.
 * ListSerialDevices builds one Machine on the given root, merges its on-board and USB ports into
 * one naturally sorted list, and keeps the by-id links as a separate list sorted by name. Lookups
 * under the root use the joined paths, while the reported paths begin with /dev, so a test tree
 * gives the same names as a real machine. A directory that cannot be opened counts as empty.
 */
#include "serial_devices.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

namespace kolvar::app {
namespace {

namespace fs = std::filesystem;

// Natural order, so ttyS2 comes before ttyS10.
bool ByNumber(const SerialDevice& a, const SerialDevice& b) {
  // Splits off the trailing digits: /dev/ttyS10 becomes /dev/ttyS and 10, and the pairs compare by
  // text first, then by number. A path of digits alone gives an empty text part, since npos + 1
  // wraps to 0. The number stays 0 when there are no digits or they overflow.
  const auto split = [](const std::string& p) {
    const std::size_t digits = p.find_last_not_of("0123456789") + 1;
    unsigned long number = 0;
    std::from_chars(p.data() + digits, p.data() + p.size(), number);
    return std::make_pair(p.substr(0, digits), number);
  };
  return split(a.path) < split(b.path);
}

class Machine {
 public:
  explicit Machine(const fs::path& root)
      : root_(root), dev_(root / "dev"), tty_(root / "sys/class/tty") {}

  std::vector<std::string> DeviceNames(const std::string& prefix) const {
    std::vector<std::string> names;
    std::error_code ec;
    // Given an error code, the iterator for a directory that cannot be opened equals the end
    // iterator, so the loop body does not run.
    for (const auto& entry : fs::directory_iterator(dev_, ec)) {
      const std::string name = entry.path().filename().string();
      // At least one character must follow the prefix, and digits only: for ttyS, ttyS0 passes
      // while ttyS and ttySAC0 do not.
      if (name.size() > prefix.size() && name.rfind(prefix, 0) == 0 &&
          name.find_first_not_of("0123456789", prefix.size()) ==
              std::string::npos) {
        names.push_back(name);
      }
    }
    return names;
  }

  // A ttyS node exists for every possible UART; only those with a device
  // behind them and a known port type are real.
  std::vector<SerialDevice> OnBoardPorts() const {
    std::vector<SerialDevice> ports;
    std::error_code ec;
    const bool sysfs = fs::is_directory(tty_, ec);
    for (const std::string& name : DeviceNames("ttyS")) {
      const std::string path = "/dev/" + name;
      const fs::path sys = tty_ / name;
      // Without the sysfs directory nothing tells real ports from empty nodes, so each one is
      // listed as merely possible.
      if (!sysfs) {
        ports.push_back({path, "possible: this system does not tell", {}});
        continue;
      }
      if (!fs::exists(sys / "device", ec)) continue;
      const std::optional<std::string> type = ReadLine(sys / "type");
      // Type 0 marks a port with no known UART. A type that cannot be read does not rule the port
      // out; it only weakens the note to "possible".
      if (type && *type == "0") continue;
      ports.push_back(
          {path,
           (type ? "on-board serial port" : "possible on-board serial port") +
               Access(name),
           {}});
    }
    return ports;
  }

  std::vector<SerialDevice> UsbPorts() const {
    std::vector<SerialDevice> ports;
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
      for (const std::string& name : DeviceNames(prefix)) {
        const std::string driver = Driver(name);
        const std::string kind = std::string(prefix) == "ttyUSB"
                                     ? "USB serial adapter"
                                     : "USB modem-class serial device";
        ports.push_back(
            {"/dev/" + name,
             kind + (driver.empty() ? "" : " (" + driver + ")") + Access(name),
             {}});
      }
    }
    return ports;
  }

  std::vector<SerialDevice> ById() const {
    std::vector<SerialDevice> ports;
    std::error_code ec;
    for (const auto& entry :
         fs::directory_iterator(dev_ / "serial/by-id", ec)) {
      std::error_code link_ec;
      const fs::path resolved = fs::canonical(entry.path(), link_ec);
      // canonical() follows the link to its end and fails when the device is gone. The entry is
      // still listed then, with an empty target.
      const std::string target = link_ec ? "" : OnMachine(resolved);
      ports.push_back({"/dev/serial/by-id/" + entry.path().filename().string(),
                       target.empty() ? "points nowhere now" : "-> " + target,
                       target});
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialDevice& a, const SerialDevice& b) {
                return a.path < b.path;
              });
    return ports;
  }

 private:
  // Gives nothing both for a file that does not open and for one without a first line, so callers
  // handle a single case.
  static std::optional<std::string> ReadLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
  }

  std::string Driver(const std::string& name) const {
    std::error_code ec;
    // The driver entry is a symbolic link whose last component is the driver's name, such as
    // ftdi_sio. If it cannot be read, the note simply leaves the driver out.
    const fs::path driver = fs::read_symlink(tty_ / name / "device/driver", ec);
    return ec ? "" : driver.filename().string();
  }

  std::string Access(const std::string& name) const {
    // access() tests the real user's rights without opening the port. Both reading and writing
    // must be allowed for the note to stay empty.
    return access((dev_ / name).c_str(), R_OK | W_OK) == 0
               ? ""
               : "  (no read/write access for you: see its group with ls -l)";
  }

  // A resolved path as the machine names it, the root taken off.
  std::string OnMachine(const fs::path& target) const {
    std::error_code ec;
    // The target is already canonical, so the root must be too; a symbolic link within it would
    // otherwise make the two paths look unrelated.
    const fs::path root = fs::canonical(root_, ec);
    if (ec) return target.string();
    const fs::path inside = target.lexically_relative(root);
    // With root /tmp/m, the target /tmp/m/dev/ttyUSB0 becomes dev/ttyUSB0 and then /dev/ttyUSB0. A
    // relative path starting with ".." lies outside the root, and the target is then given
    // unchanged.
    if (inside.empty() || *inside.begin() == "..") return target.string();
    return (fs::path("/") / inside).string();
  }

  fs::path root_;
  fs::path dev_;
  fs::path tty_;
};

}  // namespace

SerialDevices ListSerialDevices(const fs::path& root) {
  const Machine machine(root);
  SerialDevices found;
  found.devices = machine.OnBoardPorts();
  std::vector<SerialDevice> usb = machine.UsbPorts();
  found.devices.insert(found.devices.end(), usb.begin(), usb.end());
  // Sorting after the merge orders by name first, so ttyACM devices come before ttyS and ttyUSB.
  std::sort(found.devices.begin(), found.devices.end(), ByNumber);
  found.stable = machine.ById();
  return found;
}

}  // namespace kolvar::app
