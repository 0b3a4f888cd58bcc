// kolvar ports: the COM ports of this machine, by the names that --serial
// takes, from the system's DOS device names.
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

struct Port {
  int number = 0;
  std::string name;
  std::string device;  // what the name stands for: \Device\Serial0, ...
};

// Every DOS device name, as a list of strings ending with an empty one.
std::vector<std::wstring> DosDeviceNames() {
  std::vector<wchar_t> buffer(64 * 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = QueryDosDeviceW(nullptr, buffer.data(),
                                    static_cast<DWORD>(buffer.size()));
    if (n != 0) {
      std::vector<std::wstring> names;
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

std::vector<Port> ComPorts() {
  std::vector<Port> ports;
  for (const std::wstring& wide : DosDeviceNames()) {
    const std::string name = WideToUtf8(wide);
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0) continue;
    int number = 0;
    const auto [end, ec] =
        std::from_chars(name.data() + 3, name.data() + name.size(), number);
    if (ec != std::errc() || end != name.data() + name.size() || number < 1) {
      continue;
    }
    wchar_t target[1024] = {};
    const std::string device = QueryDosDeviceW(wide.c_str(), target, 1024) != 0
                                   ? WideToUtf8(target)
                                   : "";
    ports.push_back({number, name, device});
  }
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
  cmd->callback([status] { *status = ListPorts(); });
}

}  // namespace kolvar::app
