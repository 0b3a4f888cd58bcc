/*
 * Writes socket addresses as "host:port", bracketing a host that contains a colon so that the port
 * can still be told apart.
 */
#include "sim/address_text.h"

namespace kolvar::sim {
namespace {

std::string Join(const std::string& host, const std::string& port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
         port;
}

}  // namespace

std::string AddressText(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  // The numeric flags give the address and port as digits, with no name lookup to wait for.
  if (::getnameinfo(address, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "an unknown address";
  }
  return Join(host, service);
}

std::string AddressText(const std::string& host, int port) {
  return Join(host, std::to_string(port));
}

}  // namespace kolvar::sim
