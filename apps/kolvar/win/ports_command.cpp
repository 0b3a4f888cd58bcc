// kolvar ports: the COM ports of this machine, by the names that --serial
// takes: the system's DOS device names, and the ports that serial drivers
// enter in the registry's device map.
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/win/win_text.h"

namespace kolvar::app {
namespace {

// number is above zero in the lists built here, as other names are dropped first; device is empty
// when the target cannot be queried.
struct Port {
  int number = 0;
  std::string name;
  std::string device;  // what the name stands for: \Device\Serial0, ...
};

// Every DOS device name, as a list of strings ending with an empty one.
std::vector<std::wstring> DosDeviceNames() {
  // Sizes are in characters. A list that does not fit makes the call fail, so up to four tries are
  // made, with 65536, 262144, 1048576 and 4194304 characters; another error gives up at once with
  // an empty list.
  std::vector<wchar_t> buffer(64 * 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = QueryDosDeviceW(nullptr, buffer.data(),
                                    static_cast<DWORD>(buffer.size()));
    if (n != 0) {
      std::vector<std::wstring> names;
      // p moves past a name and its terminating zero, 5 characters for COM3, and stops at the
      // empty string that closes the list.
      for (const wchar_t* p = buffer.data(); *p != L'\0'; p += wcslen(p) + 1) {
        names.emplace_back(p);
      }
      return names;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    buffer.resize(buffer.size() * 4);
  }
  return {};
}

// The number of "COMn", or 0 for any other name.
int ComNumber(const std::string& name) {
  // The digits must reach the end of the name: COM12 gives 12, while COM3A and COM99999999999 give
  // 0. A minus sign passes, COM-1 giving -1, so callers must test for a number above zero.
  if (name.size() < 4 || name.compare(0, 3, "COM") != 0) return 0;
  int number = 0;
  const auto [end, ec] =
      std::from_chars(name.data() + 3, name.data() + name.size(), number);
  return ec == std::errc() && end == name.data() + name.size() ? number : 0;
}

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: each value is a driver's device
// ("\Device\Serial0") with its port name as data.
std::vector<Port> RegisteredPorts() {
  std::vector<Port> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t device[256];
    wchar_t name[64];
    DWORD device_size = 256;
    // Registry strings need not end with a zero: 126 of the 128 bytes are offered, so the
    // terminator written below has a place even after the longest name, at index 63. Both sizes
    // are set anew each round because the call overwrites them.
    DWORD name_bytes = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG r = RegEnumValueW(key, i, device, &device_size, nullptr, &type,
                                 reinterpret_cast<BYTE*>(name), &name_bytes);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    name[name_bytes / sizeof(wchar_t)] = L'\0';
    const std::string port = WideToUtf8(name);
    if (const int number = ComNumber(port); number > 0) {
      ports.push_back({number, port, WideToUtf8(device)});
    }
  }
  RegCloseKey(key);
  return ports;
}

std::vector<Port> ComPorts() {
  std::vector<Port> ports;
  for (const std::wstring& wide : DosDeviceNames()) {
    const std::string name = WideToUtf8(wide);
    const int number = ComNumber(name);
    if (number < 1) continue;
    wchar_t target[1024] = {};
    const std::string device = QueryDosDeviceW(wide.c_str(), target, 1024) != 0
                                   ? WideToUtf8(target)
                                   : "";
    ports.push_back({number, name, device});
  }
  for (const Port& registered : RegisteredPorts()) {
    // Matched by number: a port already listed keeps its DOS target, and the registry only adds
    // ports.
    const bool known = std::any_of(
        ports.begin(), ports.end(),
        [&](const Port& p) { return p.number == registered.number; });
    if (!known) ports.push_back(registered);
  }
  // By number, so that COM10 comes after COM9 and not after COM1.
  std::sort(ports.begin(), ports.end(),
            [](const Port& a, const Port& b) { return a.number < b.number; });
  return ports;
}

int ListPorts() {
  const std::vector<Port> ports = ComPorts();
  if (ports.empty()) {
    std::cout << "No COM ports found. A USB serial adapter shows up as a COM "
                 "port once it is plugged in and its driver is installed; run "
                 "kolvar ports again then.\n";
    return 0;
  }
  std::size_t width = 0;
  for (const Port& p : ports) width = std::max(width, p.name.size());
  std::cout << "COM ports:\n";
  for (const Port& p : ports) {
    // With COM3 and COM10 the width is 5: COM3 gets three spaces, COM10 two.
    std::cout << "  " << p.name << std::string(width - p.name.size() + 2, ' ')
              << p.device << "\n";
  }
  std::cout << "Use one with --serial, for example: kolvar weigh --serial "
            << ports.front().name << "\n";
  return 0;
}

}  // namespace

void AddPortsCommand(CLI::App& app, int* status) {
  auto* cmd = app.add_subcommand(
      "ports", "List this machine's COM ports, to use with --serial");
  // Runs while the arguments are parsed, so status must still be valid then.
  cmd->callback([status] { *status = ListPorts(); });
}

}  // namespace kolvar::app
