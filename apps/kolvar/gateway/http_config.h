// The [http] table of the gateway's configuration: the HTTP face, off
// unless the table is there.
//
//   [http]
//   address = "127.0.0.1"        # loopback unless said otherwise
//   port = 8080
//   token_file = "http.token"    # commands need this bearer token
//   reads = "open"               # or "token": reads need it too
//   cert_file = "http.crt"       # with key_file: HTTPS
//   key_file = "http.key"
#pragma once

#include <string>

namespace kolvar::gateway {

struct HttpConfig {
  std::string address = "127.0.0.1";
  int port = 8080;
  // The bearer token, read from token_file; empty: commands are refused.
  std::string token;
  std::string token_file;
  bool reads_need_token = false;
  // HTTPS when both are set.
  std::string cert_file;
  std::string key_file;

  bool UsesTls() const { return !cert_file.empty(); }
  bool operator==(const HttpConfig&) const = default;
};

}  // namespace kolvar::gateway
