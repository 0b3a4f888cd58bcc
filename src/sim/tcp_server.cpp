/*
 * Listens on one address and serves the connections it accepts one after another. Open() leaves
 * the listening socket in listener_ and the bound port in port_, and Serve() needs both. The
 * accept loop runs until the wake-up, whether that comes between connections or during a session.
 */
#include "sim/tcp_server.h"

#include "sim/address_text.h"
#include "sim/session.h"

namespace kolvar::sim {
namespace {

constexpr int kBacklog = 4;

}  // namespace

TcpServer::TcpServer(Responder& scale, std::uint16_t port,
                     std::string bind_address, EventLog log)
    : Transport(scale, std::move(log)),
      bind_address_(std::move(bind_address)),
      port_(port) {}

void TcpServer::Open() {
  const std::string where = AddressText(bind_address_, port_);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_);
  if (const int rc =
          ::getaddrinfo(bind_address_.c_str(), service.c_str(), &hints, &found);
      rc != 0) {
    // Resolver codes are not errno values, so a general error code carries the resolver's own
    // text.
    throw std::system_error(
        std::make_error_code(std::errc::invalid_argument),
        "cannot listen on " + where + ": " + ::gai_strerror(rc));
  }
  std::system_error failure(std::make_error_code(std::errc::invalid_argument),
                            "cannot listen on " + where);
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    UniqueFd s = OpenSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
    // The tests stop at the first step that fails, and the error is taken while s is still open,
    // before closing it could change errno. The first address that passes them all is used; if
    // none does, the last failure is thrown.
    if (!s || !AllowAddressReuse(s.get()) ||
        ::bind(s.get(), a->ai_addr, static_cast<socklen_t>(a->ai_addrlen)) !=
            0 ||
        ::listen(s.get(), kBacklog) != 0) {
      failure = LastError("cannot listen on " + where);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    // Asked of the system because port 0 is replaced by a real one at bind. Serve() logs this
    // number and port() returns it; ntohs is needed as the address holds it in network byte order.
    port_ = ntohs(bound.ss_family == AF_INET6
                      ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listener_ = std::move(s);
    ::freeaddrinfo(found);
    return;
  }
  ::freeaddrinfo(found);
  throw failure;
}

void TcpServer::Serve(const WakePipe& wake) {
  Log("listening on " + AddressText(bind_address_, port_));
  for (;;) {
    if (WaitFor(listener_.get(), POLLIN, wake, std::nullopt) == Ready::kWoken) {
      return;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    UniqueFd connection = AcceptConnection(listener_.get(), &peer, &length);
    if (!connection) continue;  // gone before it was accepted
    const std::string who =
        AddressText(reinterpret_cast<sockaddr*>(&peer), length);
    Log("control connected from " + who);
    const SessionResult r =
        ServeConnection(scale_, connection.get(), wake, true);
    CloseGently(connection);
    // Only a stop leaves the loop. After a hang-up or a close, the listener is still open and the
    // next control can be accepted.
    switch (r.end) {
      case SessionEnd::kStopped: return;
      case SessionEnd::kHungUp:
        Log("dropped the connection from " + who + " mid-reply");
        break;
      case SessionEnd::kPeerClosed:
        Log("connection from " + who + " closed" +
            (r.detail.empty() ? "" : ": " + r.detail));
        break;
    }
  }
}

}  // namespace kolvar::sim
