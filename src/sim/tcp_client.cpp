/*
 * Keeps the scale connected to a listening control. Serve() asks Connect() for a socket, runs one
 * session on it, closes it and starts over after a pause of retry_. Connect() reports a stop
 * through woken and a failure through error, and Serve() tests woken first because both come with
 * an empty descriptor.
 */
#include "sim/tcp_client.h"

#include "sim/address_text.h"
#include "sim/session.h"

namespace kolvar::sim {
namespace {

constexpr std::chrono::seconds kConnectTimeout{3};

}  // namespace

TcpClient::TcpClient(Responder& scale, std::string host, std::uint16_t port,
                     EventLog log, std::chrono::milliseconds retry)
    : Transport(scale, std::move(log)),
      host_(std::move(host)),
      port_(port),
      retry_(retry) {}

UniqueFd TcpClient::Connect(const WakePipe& wake, bool* woken,
                            std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_);
  if (const int rc =
          ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found);
      rc != 0) {
    *error = ::gai_strerror(rc);
    return {};
  }
  UniqueFd connected;
  // Addresses are tried in the resolver's order until one connects. If none does, error holds the
  // reason of the last one tried.
  for (addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
    UniqueFd s = OpenSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (!s) {
      *error = LastErrorText();
      continue;
    }
    const ConnectStart start = StartConnect(
        s.get(), a->ai_addr, static_cast<socklen_t>(a->ai_addrlen));
    if (start == ConnectStart::kFailed) {
      *error = LastErrorText();
      continue;
    }
    if (start == ConnectStart::kInProgress) {
      // The time-out applies to each address: two silent ones can take 6 seconds.
      const Ready ready = WaitFor(s.get(), POLLOUT, wake, kConnectTimeout);
      if (ready == Ready::kWoken) {
        *woken = true;
        break;
      }
      if (ready == Ready::kTimedOut) {
        *error = "no answer within the connect time-out";
        continue;
      }
      // Writable means only that the attempt is over, so its outcome still has to be asked for.
      if (std::string outcome = ConnectOutcome(s.get()); !outcome.empty()) {
        *error = std::move(outcome);
        continue;
      }
    }
    connected = std::move(s);
  }
  ::freeaddrinfo(found);
  return connected;
}

void TcpClient::Serve(const WakePipe& wake) {
  const std::string where = AddressText(host_, port_);
  std::string last_error;
  for (;;) {
    bool woken = false;
    std::string error;
    UniqueFd s = Connect(wake, &woken, &error);
    if (woken) return;
    if (s) {
      // Forgotten on success, so that the same failure is logged again if it returns after this
      // connection.
      last_error.clear();
      connected_ = true;
      Log("connected to the control at " + where);
      const SessionResult r = ServeConnection(scale_, s.get(), wake, true);
      CloseGently(s);
      connected_ = false;
      if (r.end == SessionEnd::kStopped) return;
      Log(r.end == SessionEnd::kHungUp
              ? "dropped the connection to " + where + " mid-reply"
              : "the control at " + where + " closed the connection" +
                    (r.detail.empty() ? "" : ": " + r.detail));
    } else if (error != last_error) {
      // Said once, not on every retry.
      Log("cannot connect to the control at " + where + ": " + error +
          "; retrying");
      last_error = error;
    }
    // Also reached after a session ends, so a control that closes at once is not redialled in a
    // tight loop.
    if (WaitFor(-1, 0, wake, retry_) == Ready::kWoken) return;
  }
}

}  // namespace kolvar::sim
