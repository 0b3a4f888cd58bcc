/*
 * Turns host names and literal addresses into socket addresses through GetAddrInfoW, and socket
 * addresses back into text and port numbers. A name goes through ResolveInBackground, which runs
 * Lookup on its own thread and sends the result through post to done; NumericAddress answers on
 * the calling thread. Winsock must already be started with EnsureWinsock, since none of the
 * lookups starts it.
 */
#include "platform/win/resolver.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "kolvar/error.h"
#include "platform/win/win_text.h"

namespace kolvar {

namespace {

Resolution Lookup(const std::string& host, uint16_t port) {
  addrinfoW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfoW* list = nullptr;
  Resolution r;
  const std::wstring name = Utf8ToWide(host);
  const std::wstring service = std::to_wstring(port);
  r.error = GetAddrInfoW(name.c_str(), service.c_str(), &hints, &list);
  if (r.error != 0) return r;
  for (const addrinfoW* a = list; a != nullptr; a = a->ai_next) {
    // The copy below would run past the storage for a longer address.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress s;
    std::memcpy(&s.storage, a->ai_addr, a->ai_addrlen);
    s.length = static_cast<int>(a->ai_addrlen);
    r.addresses.push_back(s);
  }
  FreeAddrInfoW(list);
  // Keeps error 0 from coming with an empty list when every entry was skipped.
  if (r.addresses.empty()) r.error = WSAHOST_NOT_FOUND;
  return r;
}

}  // namespace

void EnsureWinsock() {
  static std::once_flag once;
  static int error = 0;
  // Threads that arrive during the first start wait for it, then read the same result. A failure
  // is kept, not retried: each later call throws it again.
  std::call_once(once, [] {
    WSADATA data;
    // Never cleaned up: sockets may live until the process ends.
    error = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (error != 0) {
    throw ComponentError(
        error, "Cannot start Windows Sockets 2.2: " + SystemErrorText(error));
  }
}

std::optional<SocketAddress> NumericAddress(const std::string& host,
                                            uint16_t port) {
  addrinfoW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Makes a name fail at once instead of starting a DNS query that would block the caller.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfoW* list = nullptr;
  const std::wstring name = Utf8ToWide(host);
  const std::wstring service = std::to_wstring(port);
  if (GetAddrInfoW(name.c_str(), service.c_str(), &hints, &list) != 0) {
    return std::nullopt;
  }
  SocketAddress s;
  std::memcpy(&s.storage, list->ai_addr, list->ai_addrlen);
  s.length = static_cast<int>(list->ai_addrlen);
  FreeAddrInfoW(list);
  return s;
}

void ResolveInBackground(const std::string& host, uint16_t port,
                         std::function<void(std::function<void()>)> post,
                         std::function<void(Resolution)> done) {
  // Detached: a lookup cannot be cancelled, and a socket closed meanwhile
  // must not wait for it. The result is dropped if nobody wants it any more.
  std::thread([host, port, post = std::move(post),
               done = std::move(done)]() mutable {
    Resolution r = Lookup(host, port);
    // done runs wherever post runs the call, not on this worker thread.
    post([done = std::move(done), r = std::move(r)]() mutable {
      done(std::move(r));
    });
  }).detach();
}

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
  }
  // Still empty for a family other than IPv4 and IPv6.
  return text;
}

uint16_t AddressPort(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    // The port is stored high byte first: 80 is 00 50, which a little-endian read takes for 20480
    // until ntohs swaps it.
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  }
  if (address->sa_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  }
  return 0;
}

}  // namespace kolvar
