#include "links/tcp_link.h"

#include <charconv>
#include <cmath>
#include <string>

#include "base/scope_exit.h"
#include "kolvar/error.h"

namespace kolvar {

namespace {
constexpr float kConnectWaitSeconds = 1.0f;
constexpr float kLongestConnectTimeout = 3600;

// Resolving, connecting: not yet connected, not yet failed.
bool Connecting(int16_t state) {
  return state == Socket::kConnectionPending ||
         state == Socket::kResolvingHost || state == Socket::kHostResolved ||
         state == Socket::kConnecting;
}

std::string SecondsText(float seconds) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, seconds).ptr;
  return std::string(text, end);
}
constexpr float kListenPassSeconds = 0.5f;
// A connection on a timer gets the one second that Open gives it, looked at
// every tenth of a second so that a quick one is taken at once.
constexpr int32_t kConnectCheckMs = 100;
constexpr int kConnectChecks = 10;
constexpr int32_t kListenCheckMs = 500;
// A reply is a few dozen bytes.
constexpr std::size_t kKeptBufferBytes = 1024;
}  // namespace

// What arrived unasked, such as a reply that came after its own request
// timed out, also when the peer has closed since.
std::string TcpLink::Discard() {
  std::string stale;
  if (socket_.BytesReceived() > 0) socket_.GetData(stale);
  return stale;
}

bool TcpLink::Send(const std::string& bytes) {
  if (socket_.State() != Socket::kConnected) return false;
  socket_.SendData(bytes);
  return true;
}

int32_t TcpLink::BytesWaiting() { return socket_.BytesReceived(); }

void TcpLink::Take(std::size_t most, std::string& buffer) {
  socket_.GetData(taken_, static_cast<int32_t>(most));
  buffer += taken_;
  // Kept for the next take, unless a flood grew it.
  if (taken_.capacity() > kKeptBufferBytes) {
    taken_ = std::string();
  } else {
    taken_.clear();
  }
}

void TcpLink::Close() {
  if (socket_.State() != Socket::kClosed) socket_.Close();
}

bool TcpLink::Open(LinkOpening& opening) {
  return role_ == Role::kClient ? Connect(opening) : ListenForScale(opening);
}

void TcpLink::CheckConnectTimeout(float seconds) {
  if (!std::isfinite(seconds) || seconds < 0 ||
      seconds > kLongestConnectTimeout) {
    throw Error(error_number::kInvalidPropertyValue,
                "ConnectTimeout " + SecondsText(seconds) +
                    " is not a connect wait (0 for the classic one second, "
                    "else seconds up to 3600)");
  }
}

void TcpLink::FailNoConnection(LinkOpening& opening, float seconds) {
  const std::string text = SecondsText(seconds);
  opening.Failed(Failure::Stage::kLink, error_number::kTimedOut,
                 "No connection to " + socket_.RemoteHost() + " port " +
                     std::to_string(socket_.RemotePort()) + " within " + text +
                     (text == "1" ? " second" : " seconds"));
}

bool TcpLink::Connect(LinkOpening& opening) {
  try {
    socket_.Connect();
    const float timeout = opening.ConnectTimeout();
    const float bound = timeout > 0 ? timeout : kConnectWaitSeconds;
    if (timeout > 0) {
      // Until the connection completes or fails, within the bound.
      opening.WaitSecondsUntil(bound,
                               [this] { return !Connecting(socket_.State()); });
    } else {
      opening.WaitSeconds(kConnectWaitSeconds);
    }
    if (socket_.State() == Socket::kConnected) return true;
    if (!opening.FailureTold()) FailNoConnection(opening, bound);
    return false;
  } catch (const std::exception& e) {
    opening.Failed(Failure::Stage::kLink, e);
    return false;
  }
}

bool TcpLink::ListenForScale(LinkOpening& opening) {
  // The abort asks to stop this wait only; it never outlives it.
  ScopeExit forget_abort([&opening] { opening.ForgetAbort(); });
  try {
    socket_.Listen();
    // A socket that is neither listening nor connected any more (a client
    // that came and went, a failed accept) can never end the wait, and
    // AbortListen can no longer reach it: the attempt has failed.
    do {
      opening.WaitSeconds(kListenPassSeconds);
    } while (socket_.State() == Socket::kListening && !opening.Aborted());
    if (socket_.State() == Socket::kConnected) return true;
    if (opening.Aborted()) {
      opening.Failed(Failure::Stage::kLink, 0,
                     "The wait for a scale to connect was aborted");
    } else if (!opening.FailureTold()) {
      opening.Failed(Failure::Stage::kLink, 0,
                     "The socket stopped listening before a scale connected");
    }
    return false;
  } catch (const std::exception& e) {
    opening.Failed(Failure::Stage::kLocal, e);
    return false;
  }
}

Link::Progress TcpLink::Begin(LinkOpening& opening) {
  checks_ = 0;
  try {
    Close();
    if (role_ == Role::kClient) {
      socket_.Connect();
    } else {
      socket_.Listen();
    }
  } catch (const std::exception& e) {
    opening.Failed(
        role_ == Role::kClient ? Failure::Stage::kLink : Failure::Stage::kLocal,
        e);
    return Progress::kFailed;
  }
  return Progress::kUnderway;
}

Link::Progress TcpLink::Check(LinkOpening& opening) {
  const int16_t state = socket_.State();
  if (state == Socket::kConnected) return Progress::kOpen;
  if (role_ == Role::kServer) {
    if (state == Socket::kListening) return Progress::kUnderway;
    opening.Failed(Failure::Stage::kLink, 0,
                   "The socket stopped listening before a scale connected");
    return Progress::kFailed;
  }
  const bool underway = state == Socket::kConnecting ||
                        state == Socket::kResolvingHost ||
                        state == Socket::kHostResolved;
  if (underway && ++checks_ < kConnectChecks) return Progress::kUnderway;
  FailNoConnection(opening, kConnectWaitSeconds);
  return Progress::kFailed;
}

int32_t TcpLink::CheckIntervalMs() const {
  return role_ == Role::kClient ? kConnectCheckMs : kListenCheckMs;
}

}  // namespace kolvar
