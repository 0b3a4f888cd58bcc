// Any text as the gateway's configuration: taken, or refused with a
// ConfigError, never another exception or a crash; what is taken holds only
// values the gateway can use, the scales in the order of their names, and
// parses the same again, and no text of it holds a NUL. Texts that name a file
// to read are left out: the fuzzer must not read the machine's files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/gateway_config.h"
#include "platform/posix/line_settings.h"

namespace {

using kolvar::gateway::GatewayConfig;
using kolvar::gateway::LinkKind;

void Check(const GatewayConfig& c) {
  const auto& b = c.broker;
  if (b.port < 1 || b.port > 65535 || b.keepalive_seconds < 5 ||
      b.keepalive_seconds > 3600 || b.reading_qos < 0 || b.reading_qos > 1 ||
      b.host.empty()) {
    __builtin_trap();
  }
  // Every text goes on as a C string: none may hold a NUL.
  for (const std::string* text :
       {&b.host, &b.client_id, &b.username, &b.password, &b.topic_prefix,
        &b.ca_file, &b.ca_path, &b.cert_file, &b.key_file}) {
    if (text->find('\0') != std::string::npos) __builtin_trap();
  }
  if (c.scales.empty()) __builtin_trap();
  for (std::size_t i = 0; i < c.scales.size(); ++i) {
    const auto& scale = c.scales[i];
    if (!kolvar::gateway::ScaleNameProblem(scale.name).empty()) {
      __builtin_trap();
    }
    if (i > 0 && !(c.scales[i - 1].name < scale.name)) __builtin_trap();
    const auto& s = scale.settings;
    const bool tcp =
        s.link == LinkKind::kTcpClient || s.link == LinkKind::kTcpServer;
    if (tcp && (s.port < 1 || s.port > 65535)) __builtin_trap();
    if (s.link == LinkKind::kTcpClient && s.host.empty()) __builtin_trap();
    if (s.link == LinkKind::kSerial &&
        (s.device.empty() ||
         !kolvar::ParseLineSettings(s.serial_settings).settings)) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string_view reads : {"_file", "ca_path"}) {
    if (text.find(reads) != std::string_view::npos) return 0;
  }
  GatewayConfig config;
  try {
    config = kolvar::gateway::ParseGatewayConfig(text, "fuzz.toml");
  } catch (const kolvar::gateway::ConfigError&) {
    return 0;
  }
  Check(config);
  const GatewayConfig again =
      kolvar::gateway::ParseGatewayConfig(text, "fuzz.toml");
  if (!(again.broker == config.broker) ||
      again.scales.size() != config.scales.size()) {
    __builtin_trap();
  }
  for (std::size_t i = 0; i < config.scales.size(); ++i) {
    if (again.scales[i].name != config.scales[i].name ||
        !(again.scales[i].settings == config.scales[i].settings)) {
      __builtin_trap();
    }
  }
  return 0;
}
