// Socket addresses as people read them, for the transports' messages.
#pragma once

#include <sys/socket.h>

#include <string>

namespace kolvar::sim {

std::string AddressText(const sockaddr* address, socklen_t length);

}  // namespace kolvar::sim
