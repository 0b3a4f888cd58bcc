// Socket addresses as people read them, for the transports' messages.
#pragma once

#include <string>

#include "socket_api.h"

namespace kolvar::sim {

std::string AddressText(const sockaddr* address, socklen_t length);
// "host:port", with an IPv6 address in brackets: "[::1]:10001".
std::string AddressText(const std::string& host, int port);

}  // namespace kolvar::sim
