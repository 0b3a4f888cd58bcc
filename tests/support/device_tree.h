// A machine's /dev and /sys/class/tty laid out under a temporary folder,
// for the serial device listing to read instead of the real ones.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kolvar::testing {

class DeviceTree {
 public:
  DeviceTree() {
    char name[] = "/tmp/kolvar-devices-XXXXXX";
    if (mkdtemp(name) != nullptr) root_ = name;
    std::filesystem::create_directories(root_ / "dev");
  }
  ~DeviceTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  DeviceTree(const DeviceTree&) = delete;
  DeviceTree& operator=(const DeviceTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // A node in /dev with nothing in /sys behind it.
  void AddNode(const std::string& name) const {
    std::ofstream(root_ / "dev" / name);
  }
  // A ttyS port; type "0" is a UART that is not there, empty no type file.
  void AddOnBoard(const std::string& name, const std::string& type) const {
    AddNode(name);
    const std::filesystem::path sys = root_ / "sys/class/tty" / name;
    std::filesystem::create_directories(sys / "device");
    if (!type.empty()) std::ofstream(sys / "type") << type << "\n";
  }
  void AddUsb(const std::string& name, const std::string& driver) const {
    AddNode(name);
    const std::filesystem::path device =
        root_ / "sys/class/tty" / name / "device";
    std::filesystem::create_directories(device);
    const std::filesystem::path drivers = root_ / "sys/bus/usb-serial/drivers";
    std::filesystem::create_directories(drivers / driver);
    std::filesystem::create_directory_symlink(drivers / driver,
                                              device / "driver");
  }
  // A /dev/serial/by-id name leading to the device named (which may be
  // absent).
  void AddStableName(const std::string& name, const std::string& device) const {
    const std::filesystem::path by_id = root_ / "dev/serial/by-id";
    std::filesystem::create_directories(by_id);
    std::filesystem::create_symlink("../../" + device, by_id / name);
  }
  void Remove(const std::string& name) const {
    std::filesystem::remove(root_ / "dev" / name);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace kolvar::testing
