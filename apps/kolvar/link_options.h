// The link options that watch and the one-shot commands share: which scale
// to talk to, and how.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app_host.h"
#include "kolvar/constants.h"

namespace kolvar {
class Kolvar;
}  // namespace kolvar

namespace kolvar::app {

// A setup the command cannot use: a saved control that cannot be loaded or
// saved, a trace that cannot be opened. The program says what() after its
// command's name and exits with status 2.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line the program cannot take: said as the parser's errors are,
// on a line that begins "kolvar: " (UsageLine), and exit status 2.
class UsageError : public SetupError {
 public:
  using SetupError::SetupError;
};

struct LinkOptions {
  std::string serial;
  std::string settings;
  std::string tcp_client;
  int tcp_server = 0;
  std::string store;
  std::string trace;
  bool save = false;
  double connect_timeout = 0;
  // As given, for messages.
  std::string connect_timeout_text;
  CLI::Option* serial_option = nullptr;
  CLI::Option* settings_option = nullptr;
  CLI::Option* tcp_client_option = nullptr;
  CLI::Option* tcp_server_option = nullptr;
  CLI::Option* store_option = nullptr;
  CLI::Option* trace_option = nullptr;
  CLI::Option* save_option = nullptr;
  CLI::Option* connect_timeout_option = nullptr;
};

// A command's connect wait without --connect-timeout: it ends as soon as the
// connection completes or fails.
inline constexpr double kDefaultConnectTimeout = 3;

void AddLinkOptions(CLI::App& command, LinkOptions& options);

struct HostPort {
  std::string host;
  int port = 0;
};
// "host:port", "192.0.2.7:10001" or "[2001:db8::7]:10001"; throws
// SetupError saying what is wrong.
HostPort ParseHostPort(std::string_view text);
// The form ParseHostPort reads: an IPv6 address in brackets.
std::string HostPortText(std::string_view host, int port);

// The link the control will open, for messages.
struct LinkTarget {
  KV_COMMTYPE_ENUM type = kvRS232;
  std::string path;      // serial
  std::string settings;  // serial
  std::string host;      // TCP client
  int port = 0;          // TCP client: remote; server: local
  // Serial: the port number the path was found by (a saved CommPort), or 0
  // when a path named the device (--serial, a saved DevicePath).
  int comm_port = 0;
  // What named the link, in the user's words: "--tcp-server 10012", or
  // "LocalPort 10012 in scale.kvp" for a saved control's.
  std::string origin;
  // "serial port /dev/ttyUSB0 (9600,E,7,1)", "192.0.2.7:10001",
  // "port 10001".
  std::string Describe() const;
};

// Loads the saved control named by --store, if any, then applies the link
// options over it, and --trace. The saved control is written only with
// --save, and then only when the link options changed it (or the file is
// not there yet: it is made). Throws
// UsageError for options that do not fit together, SetupError else.
LinkTarget ConfigureLink(const LinkOptions& options, AppHost& host,
                         Kolvar& control);

}  // namespace kolvar::app
