// Winsock set-up, socket addresses, and host names to addresses without
// blocking the loop.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kolvar {

// Starts Winsock 2.2 once for the process; throws ComponentError when the
// system cannot.
void EnsureWinsock();

struct SocketAddress {
  sockaddr_storage storage{};
  int length = 0;

  int Family() const { return storage.ss_family; }
  const sockaddr* Get() const {
    return reinterpret_cast<const sockaddr*>(&storage);
  }
};

struct Resolution {
  std::vector<SocketAddress> addresses;
  // 0 when addresses holds at least one, else the Winsock error number
  // (11001 host not found, ...).
  int error = 0;
};

// A literal IPv4 or IPv6 address, at once; nothing for a name.
std::optional<SocketAddress> NumericAddress(const std::string& host,
                                            uint16_t port);

// Looks the name up on a worker thread and hands the result to done through
// post, which must be safe from another thread and after its loop has gone.
void ResolveInBackground(const std::string& host, uint16_t port,
                         std::function<void(std::function<void()>)> post,
                         std::function<void(Resolution)> done);

// "192.0.2.7", "2001:db8::1"; an IPv4 address mapped into IPv6 as IPv4.
std::string AddressText(const sockaddr* address);
uint16_t AddressPort(const sockaddr* address);

}  // namespace kolvar
