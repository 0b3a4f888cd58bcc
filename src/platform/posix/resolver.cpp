/*
 * Turns host names into socket addresses and socket addresses back into text and port numbers. A
 * literal address is converted at once by NumericAddress, without a name query; other names go to
 * a detached thread, since getaddrinfo may block for long. That thread hands its result to the
 * caller's post function and never calls done itself.
 */
#include "platform/posix/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <memory>
#include <thread>

namespace kolvar {

namespace {

NameLookup Lookup(const std::string& host, uint16_t port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags;
  addrinfo* list = nullptr;
  NameLookup r;
  const std::string service = std::to_string(port);
  r.gai_error = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (r.gai_error != 0) return r;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    // An address longer than the storage would overrun the copy below, so it is passed over.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress s;
    std::memcpy(&s.storage, a->ai_addr, a->ai_addrlen);
    s.length = a->ai_addrlen;
    r.addresses.push_back(s);
  }
  freeaddrinfo(list);
  // Keeps the rule that a zero gai_error means at least one address, even when the loop skipped
  // them all.
  if (r.addresses.empty()) r.gai_error = EAI_NONAME;
  return r;
}

}  // namespace

std::optional<SocketAddress> NumericAddress(const std::string& host,
                                            uint16_t port) {
  // No AI_ADDRCONFIG here: a literal loopback address must work on a machine
  // whose only interface is the loopback.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Numeric only: a name such as localhost fails here instead of starting a lookup that could
  // block.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) {
    return std::nullopt;
  }
  SocketAddress s;
  // A successful getaddrinfo gives at least one entry, so list is not null; the first is taken.
  std::memcpy(&s.storage, list->ai_addr, list->ai_addrlen);
  s.length = list->ai_addrlen;
  freeaddrinfo(list);
  return s;
}

// The thread owns copies of its arguments, as it outlives this call; post must therefore be
// callable from another thread.
void ResolveInBackground(const std::string& host, uint16_t port,
                         std::function<void(std::function<void()>)> post,
                         std::function<void(NameLookup)> done) {
  // Detached: getaddrinfo cannot be cancelled, and a socket closed meanwhile
  // must not wait for it. The result is dropped if nobody wants it any more.
  std::thread([host, port, post = std::move(post),
               done = std::move(done)]() mutable {
    NameLookup r = Lookup(host, port, 0);
    post([done = std::move(done), r = std::move(r)]() mutable {
      done(std::move(r));
    });
  }).detach();
}

std::string AddressText(const sockaddr* address) {
  // Zero-filled, so an address of another family yields an empty text.
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, text.data(), text.size());
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      // A mapped address keeps its IPv4 part in the last four of its 16 bytes, and is shown in the
      // dotted form.
      inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text.data(), text.size());
    } else {
      inet_ntop(AF_INET6, &v6->sin6_addr, text.data(), text.size());
    }
  }
  return text.data();
}

uint16_t AddressPort(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    // Ports are stored high byte first: 80 is the bytes 0x00 0x50, which a little-endian machine
    // would read as 20480.
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  }
  if (address->sa_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  }
  return 0;
}

}  // namespace kolvar
