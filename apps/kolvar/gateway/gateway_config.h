// The gateway's configuration file: the broker to publish to and the scales
// to serve, in TOML.
//
//   [broker]
//   host = "127.0.0.1"
//   port = 1883
//   username = "kolvar-gateway"
//   password = "..."            # or password_file = "/etc/kolvar/secret"
//
//   [gateway]
//   loop_threads = 4            # default: one a processor
//
//   [scale.lane-1]
//   link = "tcp-client"
//   host = "192.0.2.7"
//   port = 10001
//   rate = 10
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/http_config.h"
#include "kolvar/constants.h"

namespace kolvar::gateway {

// What is wrong with a configuration, as "FILE:LINE: what, and what to do".
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BrokerConfig {
  std::string host = "127.0.0.1";
  int port = 1883;
  // Each loop thread connects as CLIENT_ID-loop-N (CLIENT_ID-scale-NAME
  // for a loop of its own); two gateways on one broker need different ones.
  std::string client_id = "kolvar-gateway";
  std::string username;
  std::string password;
  std::string topic_prefix = "kolvar";
  int keepalive_seconds = 30;
  int reading_qos = 0;
  // TLS is on when a CA file or directory is named.
  std::string ca_file;
  std::string ca_path;
  std::string cert_file;
  std::string key_file;

  bool UsesTls() const { return !ca_file.empty() || !ca_path.empty(); }
  bool operator==(const BrokerConfig&) const = default;
};

// kSimulated serves a simulated scale inside the gateway, over loopback TCP,
// for trying the gateway out without a scale.
enum class LinkKind { kSerial, kTcpClient, kTcpServer, kSimulated };

struct ScaleSettings {
  LinkKind link = LinkKind::kTcpClient;
  std::string device;  // serial
  std::string serial_settings = "9600,E,7,1";
  std::string host;    // TCP client
  int port = 0;        // TCP client: remote; server: local
  double load_kg = 0;  // simulated: the load on the platter
  KV_OPMODE_ENUM mode = kvSyncStdReso;
  KV_SYNCRATE_ENUM rate = kvSync10PerSec;
  // Publish every reading, or only those whose weight or status changed.
  bool every_reading = false;
  // Open a closed link again, with back-off.
  bool reconnect = true;

  bool operator==(const ScaleSettings&) const = default;
};

struct ScaleConfig {
  std::string name;
  // Where its table starts, for messages.
  int line = 0;
  ScaleSettings settings;
};

// The largest number of loop threads a configuration may ask for.
inline constexpr int kMaxLoopThreads = 1024;

struct GatewayConfig {
  BrokerConfig broker;
  // The loop threads that share the scales; 0: one a processor.
  int loop_threads = 0;
  // In the order of their names.
  std::vector<ScaleConfig> scales;
  // The HTTP face, when the file has an [http] table.
  std::optional<HttpConfig> http;
};

// The largest configuration file read.
inline constexpr std::size_t kMaxConfigBytes = 1 << 20;

// Parses the text of a configuration; file_name is for messages only, and
// a password_file it names is read. Throws ConfigError.
GatewayConfig ParseGatewayConfig(std::string_view text,
                                 const std::string& file_name);

// Reads and parses the file, refusing one that holds a password (or names a
// password file) which others than its owner may read. Throws ConfigError.
GatewayConfig LoadGatewayConfig(const std::string& path);

// Why a file that holds a secret must not be used with these permission
// bits ("readable by its group and others (mode 0644): chmod 600 FILE"), or
// "" when only its owner can reach it.
std::string SecretFileProblem(const std::string& path, mode_t mode);

// "lane-1" is a good scale name; the reason when it is not.
std::string ScaleNameProblem(std::string_view name);

}  // namespace kolvar::gateway
