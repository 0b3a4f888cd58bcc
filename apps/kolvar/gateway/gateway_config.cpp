/*
 * Reads the gateway's TOML configuration and either returns it whole or throws ConfigError at the
 * first problem. LoadGatewayConfig reads the file within a size limit and hands the text to Parse,
 * which rejects unknown keys and passes each table to its own reader. Reader holds the type and
 * range checks they share and puts file and line in front of each message. Rules that span several
 * keys or scales are checked once the values concerned have been read. Files that [broker] names
 * are opened or tested here too, so a wrong path shows up at load.
 */
#include "gateway/gateway_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>

#include "base/line_settings_text.h"
#include "base/scope_exit.h"
#include "gateway/commands.h"
#include "gateway/http_config_reader.h"
#include "gateway/topics.h"

namespace kolvar::gateway {
namespace {

constexpr std::size_t kMaxScales = 10000;
constexpr std::size_t kMaxSecretBytes = 4096;
constexpr std::size_t kMaxNameBytes = 64;

// These lists decide which keys are accepted and also supply the text of the unknown-key message,
// so a new key must be added here as well as where it is read.
constexpr std::array kTopKeys = {"broker", "gateway", "scale", "http"};
constexpr std::array kGatewayKeys = {"loop_threads"};
constexpr std::array kBrokerKeys = {
    "host",          "port",         "client_id", "username",    "password",
    "password_file", "topic_prefix", "keepalive", "reading_qos", "ca_file",
    "ca_path",       "cert_file",    "key_file"};
constexpr std::array kScaleKeys = {"link",   "device",   "settings", "host",
                                   "port",   "load",     "mode",     "rate",
                                   "notify", "reconnect"};

// The simulated scale's capacity.
constexpr double kMaxSimulatedLoadKg = 150;

template <std::size_t N>
std::string KeyList(const std::array<const char*, N>& keys) {
  std::string list;
  for (const char* key : keys)
    list += (list.empty() ? "" : ", ") + std::string(key);
  return list;
}

template <std::size_t N>
bool Known(const std::array<const char*, N>& keys, std::string_view key) {
  for (const char* k : keys) {
    if (key == k) return true;
  }
  return false;
}

// "/etc/k.toml" gives "/etc", "k.toml" gives "." and "/k.toml" gives "/", where cutting at the
// slash would leave nothing.
std::string Directory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path in the file is taken from the file's own folder.
std::string Beside(const std::string& config_file, const std::string& path) {
  // An empty path stays empty rather than turning into the folder itself.
  if (path.empty() || path.front() == '/') return path;
  return Directory(config_file) + "/" + path;
}

// True for bytes that have no place in a host name, a client id or a path
// given in the file.
bool HasControlOrSpace(std::string_view text) {
  for (const char c : text) {
    // The cast matters where char is signed: the bytes of non-ASCII UTF-8 letters would be
    // negative there and count as control characters.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return true;
  }
  return false;
}

// Reads a file of at most `limit` bytes; throws ConfigError naming it.
std::string ReadBounded(const std::string& path, std::size_t limit,
                        const std::string& what, mode_t* mode) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw ConfigError("cannot read the " + what + " " + path + ": " +
                      std::strerror(errno));
  }
  // Closes the descriptor on every way out, including the throws below.
  ScopeExit closing([fd] { close(fd); });
  struct stat info {};
  // Asks about the open descriptor, not the path, so the type and the mode belong to the very file
  // that is read, even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    throw ConfigError("the " + what + " " + path + " is not a regular file");
  }
  if (mode != nullptr) *mode = info.st_mode;
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal may interrupt the read before any data came; that is no failure, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw ConfigError("cannot read the " + what + " " + path + ": " +
                        std::strerror(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Tested after each piece, so a file that is too large costs at most one buffer beyond the
    // limit. A file of exactly `limit` bytes passes.
    if (text.size() > limit) {
      throw ConfigError("the " + what + " " + path + " is larger than " +
                        std::to_string(limit) + " bytes");
    }
  }
  return text;
}

// Typed access to TOML nodes for the functions below. Each getter checks the node's type before it
// converts, and ends in Fail when the value does not fit.
class Reader {
 public:
  explicit Reader(const std::string& file) : file_(file) {}

  // Callers count on this not returning: ReadRate ends with it and has no return after it, and
  // others use a pointer right after the null test that calls it.
  [[noreturn]] void Fail(const toml::node& at, const std::string& what) const {
    throw ConfigError(file_ + ":" + std::to_string(at.source().begin.line) +
                      ": " + what);
  }

  std::string Text(const toml::node& node, const std::string& context,
                   std::string_view key) const {
    if (!node.is_string()) {
      Fail(node, context + std::string(key) + " must be a text in quotes");
    }
    const std::string& text = node.as_string()->get();
    // It would end the text where the broker library or the system reads it.
    if (text.find('\0') != std::string::npos) {
      // Not quoted: it may be a password.
      Fail(node, context + std::string(key) +
                     " holds a NUL character (\\u0000), which cannot be "
                     "passed on");
    }
    return text;
  }

  int Integer(const toml::node& node, const std::string& context,
              std::string_view key, int low, int high) const {
    // The range is tested on TOML's 64-bit value, before the cast to int. The other way round,
    // 4294967297 could be cut down to 1 and pass as a port.
    if (!node.is_integer() || node.as_integer()->get() < low ||
        node.as_integer()->get() > high) {
      Fail(node, context + std::string(key) + " must be a whole number from " +
                     std::to_string(low) + " to " + std::to_string(high));
    }
    return static_cast<int>(node.as_integer()->get());
  }

  bool Boolean(const toml::node& node, const std::string& context,
               std::string_view key) const {
    if (!node.is_boolean()) {
      Fail(node, context + std::string(key) + " must be true or false");
    }
    return node.as_boolean()->get();
  }

  template <std::size_t N>
  void CheckKeys(const toml::table& table, const std::string& context,
                 const std::array<const char*, N>& keys,
                 const std::string& of_what) const {
    for (const auto& [key, node] : table) {
      if (!Known(keys, key.str())) {
        // The message points at the line of the unknown key's value, and lists the keys that would
        // be accepted.
        Fail(node, context + "unknown key " + Quoted(key.str()) +
                       "; the keys of " + of_what + " are " + KeyList(keys));
      }
    }
  }

  const std::string& file() const { return file_; }

 private:
  // A reference, so the file name given to the constructor must outlive the Reader. In Parse it is
  // the caller's argument, which does.
  const std::string& file_;
};

struct Parsed {
  GatewayConfig config;
  // Whether [broker] itself holds a password. LoadGatewayConfig then demands that the
  // configuration file be closed to other users.
  bool inline_password = false;
};

// Works in two passes. The loop checks and stores each key by itself; the rules that tie keys
// together come after it, when the order of the keys no longer matters. Keys that are absent leave
// the defaults of BrokerConfig in place.
void ReadBroker(const Reader& r, const toml::table& table, BrokerConfig& b) {
  const std::string c = "[broker]: ";
  r.CheckKeys(table, c, kBrokerKeys, "[broker]");
  for (const auto& [key_name, node] : table) {
    const std::string_view key = key_name.str();
    if (key == "host") {
      b.host = r.Text(node, c, key);
      if (b.host.empty() || b.host.size() > 255 || HasControlOrSpace(b.host)) {
        r.Fail(node, c + "host must be a host name or address");
      }
    } else if (key == "port") {
      b.port = r.Integer(node, c, key, 1, 65535);
    } else if (key == "client_id") {
      b.client_id = r.Text(node, c, key);
      // A client id follows the same rule as a scale's name: 1 to 64 letters, digits, '-' or '_'.
      if (const std::string why = ScaleNameProblem(b.client_id); !why.empty()) {
        r.Fail(node, c + "client_id: " + why);
      }
    } else if (key == "username") {
      b.username = r.Text(node, c, key);
      if (b.username.empty()) r.Fail(node, c + "username is empty");
    } else if (key == "topic_prefix") {
      b.topic_prefix = r.Text(node, c, key);
      if (const std::string why = TopicPrefixProblem(b.topic_prefix);
          !why.empty()) {
        r.Fail(node, c + "topic_prefix: " + why);
      }
    } else if (key == "keepalive") {
      // The broker refuses a keep-alive under 5 seconds.
      b.keepalive_seconds = r.Integer(node, c, key, 5, 3600);
    } else if (key == "reading_qos") {
      b.reading_qos = r.Integer(node, c, key, 0, 1);
    } else if (key == "password" || key == "password_file" ||
               key == "ca_file" || key == "ca_path" || key == "cert_file" ||
               key == "key_file") {
      // Also checks password_file, whose value is not stored here. The code after the loop can
      // therefore call as_string() on any of these keys without testing the type again.
      const std::string value = r.Text(node, c, key);
      if (value.empty()) r.Fail(node, c + std::string(key) + " is empty");
      if (key == "password") {
        b.password = value;
      } else if (key == "ca_file") {
        b.ca_file = Beside(r.file(), value);
      } else if (key == "ca_path") {
        b.ca_path = Beside(r.file(), value);
      } else if (key == "cert_file") {
        b.cert_file = Beside(r.file(), value);
      } else if (key == "key_file") {
        b.key_file = Beside(r.file(), value);
      }
    }
  }
  if (table.contains("password") && table.contains("password_file")) {
    r.Fail(*table.get("password_file"),
           c + "give either password or password_file, not both");
  }
  if (const toml::node* node = table.get("password_file")) {
    const std::string path = Beside(r.file(), node->as_string()->get());
    mode_t mode = 0;
    std::string secret;
    // ReadBounded knows nothing of the configuration, so its error is thrown again with the line
    // of the password_file key in front.
    try {
      secret = ReadBounded(path, kMaxSecretBytes, "password file", &mode);
    } catch (const ConfigError& e) {
      r.Fail(*node, c + e.what());
    }
    // The mode comes from the descriptor that the secret was read through, so it is judged for the
    // same file.
    if (const std::string why = SecretFileProblem(path, mode); !why.empty()) {
      r.Fail(*node, c + why);
    }
    // The first line is the password.
    secret = secret.substr(0, secret.find('\n'));
    // A file with Windows line ends gives "pw\r" once it is cut at the newline; the carriage
    // return is not part of the password.
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    if (secret.empty())
      r.Fail(*node, c + "the password file " + path + " is empty");
    if (secret.find('\0') != std::string::npos) {
      r.Fail(*node, c + "the password in " + path +
                        " holds a NUL byte, which cannot be passed on");
    }
    b.password = secret;
  }
  // Stands after the password file is read, so it covers a password from either source. A username
  // without a password is allowed.
  if (!b.password.empty() && b.username.empty()) {
    r.Fail(table, c + "a password needs a username");
  }
  // The two tests differ only when exactly one of the files is given; both or neither pass.
  if (b.cert_file.empty() != b.key_file.empty()) {
    r.Fail(table, c + "cert_file and key_file go together");
  }
  if (!b.cert_file.empty() && !b.UsesTls()) {
    r.Fail(table,
           c + "a client certificate needs TLS: name ca_file or ca_path");
  }
  // libmosquitto would only say that TLS failed.
  for (const char* key : {"ca_file", "cert_file", "key_file", "ca_path"}) {
    const toml::node* node = table.get(key);
    if (node == nullptr) continue;
    // Joined in the same way as in the loop above, so the path tested is the one stored in b.
    const std::string path = Beside(r.file(), node->as_string()->get());
    if (access(path.c_str(), R_OK) != 0) {
      r.Fail(*node, c + "cannot read " + std::string(key) + " " + path + ": " +
                        std::strerror(errno));
    }
  }
  if (!b.key_file.empty()) {
    struct stat info {};
    if (stat(b.key_file.c_str(), &info) == 0) {
      // The private key must be closed to group and others, just like a password file.
      if (const std::string why = SecretFileProblem(b.key_file, info.st_mode);
          !why.empty()) {
        r.Fail(*table.get("key_file"), c + why);
      }
    }
  }
}

// Accepts a bare whole number or the word "fastest"; a number in quotes, such as "5", is refused.
KV_SYNCRATE_ENUM ReadRate(const Reader& r, const toml::node& node,
                          const std::string& c) {
  if (node.is_string() && node.as_string()->get() == "fastest") {
    return kvSyncFastest;
  }
  if (node.is_integer() && node.as_integer()->get() >= 1 &&
      node.as_integer()->get() <= 10) {
    // The number itself becomes the enum value, so 5 is passed on as value 5. The range test above
    // must stay in front of the cast.
    return static_cast<KV_SYNCRATE_ENUM>(node.as_integer()->get());
  }
  r.Fail(node, c + "rate must be a number of polls a second from 1 to 10, or "
                   "\"fastest\"");
}

// Finds the link first, because it decides which of the other keys are required, allowed or
// refused. Optional keys that are absent leave the defaults of ScaleSettings as they are.
ScaleConfig ReadScale(const Reader& r, std::string_view name,
                      const toml::node& node) {
  ScaleConfig scale;
  scale.name = std::string(name);
  scale.line = static_cast<int>(node.source().begin.line);
  const std::string c = "scale " + Quoted(scale.name) + ": ";
  if (const std::string why = ScaleNameProblem(name); !why.empty()) {
    r.Fail(node, c + why);
  }
  // Catches an entry such as scale.a = 5, which has a valid name but no keys. as_table() below
  // would give null for it.
  if (!node.is_table()) {
    r.Fail(node, c + "write it as a table, [scale." + scale.name + "]");
  }
  const toml::table& table = *node.as_table();
  r.CheckKeys(table, c, kScaleKeys, "a scale");
  ScaleSettings& s = scale.settings;

  const toml::node* link = table.get("link");
  if (link == nullptr) {
    r.Fail(node, c + "link is missing: \"serial\", \"tcp-client\", "
                     "\"tcp-server\" or \"simulated\"");
  }
  const std::string kind = r.Text(*link, c, "link");
  if (kind == "serial") {
    s.link = LinkKind::kSerial;
  } else if (kind == "tcp-client") {
    s.link = LinkKind::kTcpClient;
  } else if (kind == "tcp-server") {
    s.link = LinkKind::kTcpServer;
  } else if (kind == "simulated") {
    s.link = LinkKind::kSimulated;
  } else {
    r.Fail(*link, c +
                      "link must be \"serial\", \"tcp-client\", "
                      "\"tcp-server\" or \"simulated\", not " +
                      Quoted(kind));
  }

  // Which keys each link takes.
  const auto refuse = [&](std::string_view key, const std::string& for_what) {
    // A key that the link has no use for is an error rather than ignored, so a setting that would
    // have no effect does not go unnoticed.
    if (const toml::node* n = table.get(key)) {
      r.Fail(*n, c + std::string(key) + " is for " + for_what +
                     ", and this "
                     "scale's link is " +
                     kind);
    }
  };
  const auto require = [&](std::string_view key) -> const toml::node& {
    const toml::node* n = table.get(key);
    if (n == nullptr) {
      // There is no node for a missing key, so the error points at the scale's own table. Fail
      // does not return, so n is not null below.
      r.Fail(node, c + "a " + kind + " link needs " + std::string(key));
    }
    return *n;
  };
  if (s.link != LinkKind::kSimulated) refuse("load", "a simulated link");
  if (s.link == LinkKind::kSimulated) {
    refuse("host", "a tcp-client link");
    refuse("port", "a TCP link");
    refuse("device", "a serial link");
    refuse("settings", "a serial link");
    if (const toml::node* load = table.get("load")) {
      // value<double>() takes whole numbers too, so load = 20 works as well as load = 20.0.
      const std::optional<double> kg = load->value<double>();
      // Written as "not within the range" so that TOML's nan, for which every comparison is false,
      // is refused along with numbers outside it.
      if (!kg || !(*kg >= 0 && *kg <= kMaxSimulatedLoadKg)) {
        r.Fail(*load,
               c + "load must be a number of kilograms from 0 to " +
                   std::to_string(static_cast<int>(kMaxSimulatedLoadKg)));
      }
      s.load_kg = *kg;
    }
  } else if (s.link == LinkKind::kSerial) {
    refuse("host", "a tcp-client link");
    refuse("port", "a TCP link");
    const toml::node& device = require("device");
    s.device = r.Text(device, c, "device");
    if (s.device.empty() || s.device.front() != '/' ||
        HasControlOrSpace(s.device)) {
      r.Fail(device, c + "device must be the device's full path, e.g. "
                         "/dev/ttyUSB0");
    }
    if (const toml::node* settings = table.get("settings")) {
      s.serial_settings = r.Text(*settings, c, "settings");
      // Parsed here only to report a mistake with its line; what the scale keeps is the text
      // itself.
      const LineSettingsParse parsed = ParseLineSettings(s.serial_settings);
      if (!parsed.settings)
        r.Fail(*settings, c + "settings: " + parsed.problem);
    }
  } else {
    refuse("device", "a serial link");
    refuse("settings", "a serial link");
    // Both TCP links need a port. Only a tcp-client goes on to need a host, and a tcp-server that
    // names one is refused.
    s.port = r.Integer(require("port"), c, "port", 1, 65535);
    if (s.link == LinkKind::kTcpClient) {
      const toml::node& host = require("host");
      s.host = r.Text(host, c, "host");
      if (s.host.empty() || s.host.size() > 255 || HasControlOrSpace(s.host)) {
        r.Fail(host, c + "host must be a host name or address");
      }
    } else {
      refuse("host", "a tcp-client link");
    }
  }

  if (const toml::node* mode = table.get("mode")) {
    // Uses the same words as the "resolution" of a weigh command, so the short forms "std" and
    // "metro" work here too.
    const std::optional<Resolution> named =
        ResolutionNamed(r.Text(*mode, c, "mode"));
    if (!named) {
      r.Fail(*mode, c + "mode must be " + std::string(kResolutionWords));
    }
    switch (*named) {
      case Resolution::kHigh: s.mode = kvSyncHighReso; break;
      case Resolution::kMetrology: s.mode = kvSyncMetro; break;
      default: s.mode = kvSyncStdReso; break;
    }
  }
  if (const toml::node* rate = table.get("rate"))
    s.rate = ReadRate(r, *rate, c);
  if (const toml::node* notify = table.get("notify")) {
    const std::string n = r.Text(*notify, c, "notify");
    if (n != "every" && n != "changed") {
      r.Fail(*notify, c + "notify must be \"every\" or \"changed\"");
    }
    // After the test above, n is one of the two words, so anything but "every" means "changed".
    s.every_reading = n == "every";
  }
  if (const toml::node* reconnect = table.get("reconnect")) {
    s.reconnect = r.Boolean(*reconnect, c, "reconnect");
  }
  return scale;
}

// Checks from the outside in: the TOML syntax, the names of the top tables, then each table, and
// last the clashes between scales. The first error ends it, so one run reports one problem.
Parsed Parse(std::string_view text, const std::string& file_name) {
  const Reader r(file_name);
  toml::table top;
  try {
    top = toml::parse(text, file_name);
  } catch (const toml::parse_error& e) {
    // Puts syntax errors into the same form as Reader::Fail, file:line: text, so callers have one
    // exception type to catch.
    throw ConfigError(file_name + ":" + std::to_string(e.source().begin.line) +
                      ": " + std::string(e.description()));
  }
  r.CheckKeys(top, "", kTopKeys, "the file");
  Parsed parsed;
  if (const toml::node* broker = top.get("broker")) {
    if (!broker->is_table())
      r.Fail(*broker, "write the broker as a [broker] table");
    ReadBroker(r, *broker->as_table(), parsed.config.broker);
    // Must be noted here, because afterwards b.password looks the same whether it came from this
    // file or from a password file.
    parsed.inline_password = broker->as_table()->contains("password");
  }
  if (const toml::node* http = top.get("http")) {
    if (!http->is_table()) r.Fail(*http, "write it as an [http] table");
    parsed.config.http = ReadHttpConfig(*http->as_table(), file_name);
  }
  if (const toml::node* gateway = top.get("gateway")) {
    if (!gateway->is_table()) {
      r.Fail(*gateway, "write the gateway's own settings as a [gateway] table");
    }
    const toml::table& table = *gateway->as_table();
    r.CheckKeys(table, "[gateway]: ", kGatewayKeys, "[gateway]");
    if (const toml::node* n = table.get("loop_threads")) {
      parsed.config.loop_threads =
          r.Integer(*n, "[gateway]: ", "loop_threads", 1, kMaxLoopThreads);
    }
  }
  const toml::node* scales = top.get("scale");
  // A missing scale key, one that is not a table and an empty table all get the same answer: a
  // gateway without scales is an error.
  if (scales == nullptr || !scales->is_table() || scales->as_table()->empty()) {
    throw ConfigError(file_name +
                      ": no scales: give each one a table, [scale.NAME], "
                      "with its link");
  }
  if (scales->as_table()->size() > kMaxScales) {
    r.Fail(*scales, "more than " + std::to_string(kMaxScales) + " scales");
  }
  // Two scales cannot listen on one port or open one device.
  std::map<int, std::string> server_ports;
  std::map<std::string, std::string> devices;
  for (const auto& [name, node] : *scales->as_table()) {
    ScaleConfig scale = ReadScale(r, name.str(), node);
    const ScaleSettings& s = scale.settings;
    const std::string c = "scale " + Quoted(scale.name) + ": ";
    if (s.link == LinkKind::kTcpServer) {
      // emplace leaves an existing entry alone, so on a clash `it` still names the scale that was
      // read first. If a and b both listen on port 4001 and a was read first, the error points at
      // b's port and names a.
      const auto [it, fresh] = server_ports.emplace(s.port, scale.name);
      if (!fresh) {
        // The port key is there for certain, since ReadScale requires it for a TCP link.
        r.Fail(*node.as_table()->get("port"),
               c + "port " + std::to_string(s.port) + " is scale \"" +
                   it->second + "\"'s already");
      }
    } else if (s.link == LinkKind::kSerial) {
      const auto [it, fresh] = devices.emplace(s.device, scale.name);
      if (!fresh) {
        r.Fail(*node.as_table()->get("device"),
               c + "device " + s.device + " is scale \"" + it->second +
                   "\"'s already");
      }
    }
    // s refers into scale, so the move must come after its last use.
    parsed.config.scales.push_back(std::move(scale));
  }
  return parsed;
}

}  // namespace

// Returns the reason a name is refused, or an empty text when it is fine. ReadBroker uses it for
// client_id as well.
std::string ScaleNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > kMaxNameBytes) {
    return "the name is longer than " + std::to_string(kMaxNameBytes) +
           " characters";
  }
  for (const char ch : name) {
    // Spelled out as ASCII ranges, so the answer does not depend on the locale and accented
    // letters are refused.
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
    if (!ok) {
      return Quoted(name) +
             " may hold only letters, digits, '-' and '_' (it is part of "
             "MQTT topics and client ids)";
    }
  }
  return "";
}

std::string SecretFileProblem(const std::string& path, mode_t mode) {
  // Keeps only the permission bits of group and others. Mode 0600 leaves 0 and passes; 0640 leaves
  // 040 and is reported.
  const mode_t open_to_others = mode & (S_IRWXG | S_IRWXO);
  if (open_to_others == 0) return "";
  // to_chars writes no terminator. The buffer starts out as zeros and its last byte is held back,
  // so the digits always end in one; four digits at most are needed for 07777.
  char octal[8] = {};
  std::to_chars(octal, octal + sizeof octal - 1,
                static_cast<unsigned>(mode & 07777), 8);
  // The digits come without a leading zero, so one is put in front: mode 0640 gives "640" and is
  // shown as 0640.
  return path + " holds a secret and is open to others than its owner (mode " +
         std::string(octal[0] == '0' ? "" : "0") + octal + "): chmod 600 " +
         path;
}

GatewayConfig ParseGatewayConfig(std::string_view text,
                                 const std::string& file_name) {
  // Text alone has no file mode, so the check on a password written in the configuration is left
  // to LoadGatewayConfig. Files that the text names are still read or tested, with relative paths
  // taken from the folder of file_name.
  return Parse(text, file_name).config;
}

GatewayConfig LoadGatewayConfig(const std::string& path) {
  mode_t mode = 0;
  const std::string text =
      ReadBounded(path, kMaxConfigBytes, "configuration file", &mode);
  Parsed parsed = Parse(text, path);
  // The mode can be judged only after parsing, when it is known whether the file holds a password.
  // Without one, the file may be readable by others.
  if (parsed.inline_password) {
    if (const std::string why = SecretFileProblem(path, mode); !why.empty()) {
      throw ConfigError(why +
                        " (or move the password to a password_file "
                        "that only the gateway's user reads)");
    }
  }
  // config is a member of a local, not a local itself, so a plain return would copy it with all
  // its scales.
  return std::move(parsed.config);
}

}  // namespace kolvar::gateway
