// The TCP link, as client or as server: the socket's settings passed
// through, connecting, listening, accepting, and the socket's errors.
#include <charconv>
#include <cmath>
#include <exception>
#include <string>

#include "base/scope_exit.h"
#include "control/kolvar_impl.h"
#include "kolvar/error.h"
#include "protocol/elapsed_time.h"
#include "protocol/reply_collection.h"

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
constexpr float kListenPassSeconds = 0.5f;
// A scale that connected to a reconnection's listening is probed at once.
constexpr int32_t kAcceptedCheckMs = 1;
// The socket's success code 40017 as it arrives in 16 bits.
constexpr int16_t kSocketSuccessCode =
    static_cast<int16_t>(error_number::kSocketSuccess - 65536);
}  // namespace

int32_t Kolvar::Impl::State() const { return Winsock1->State(); }
std::string Kolvar::Impl::LocalHostName() const {
  return Winsock1->LocalHostName();
}
std::string Kolvar::Impl::LocalIP() const { return Winsock1->LocalIP(); }
std::string Kolvar::Impl::RemoteHostIP() const {
  return Winsock1->RemoteHostIP();
}
int32_t Kolvar::Impl::LocalPort() const { return Winsock1->LocalPort(); }
int32_t Kolvar::Impl::RemotePort() const { return Winsock1->RemotePort(); }
std::string Kolvar::Impl::RemoteHost() const { return Winsock1->RemoteHost(); }

// Ignored, without an error, while the socket listens or is connected.
void Kolvar::Impl::SetLocalPort(int32_t value) {
  const int16_t state = Winsock1->State();
  if (state != Socket::kClosed && state != Socket::kOpen) return;
  Winsock1->SetLocalPort(value);
  NotifyChanged("LocalPort");
}

void Kolvar::Impl::SetRemotePort(int32_t value) {
  Winsock1->SetRemotePort(value);
  NotifyChanged("RemotePort");
}

void Kolvar::Impl::SetRemoteHost(const std::string& value) {
  Winsock1->SetRemoteHost(value);
  NotifyChanged("RemoteHost");
}

void Kolvar::Impl::AbortListen() {
  abort_listen_ = Winsock1->State() == Socket::kListening ? kTrue : kFalse;
  // No wait takes the flag from a reconnection's listening: it ends there.
  if (reconnect_phase_ == ReconnectPhase::kListening) {
    abort_listen_ = kFalse;
    StopReconnecting();
  }
}

bool Kolvar::Impl::CloseClientSocket() {
  if (Winsock1->State() != Socket::kClosed) Winsock1->Close();
  return true;
}

bool Kolvar::Impl::CloseServerSocket() { return CloseClientSocket(); }

void Kolvar::Impl::CheckConnectTimeout(float seconds) {
  if (!std::isfinite(seconds) || seconds < 0 ||
      seconds > kLongestConnectTimeout) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, seconds).ptr;
    throw Error(error_number::kInvalidPropertyValue,
                "ConnectTimeout " + std::string(text, end) +
                    " is not a connect wait (0 for the classic one second, "
                    "else seconds up to 3600)");
  }
}

void Kolvar::Impl::SetConnectTimeout(float seconds) {
  CheckConnectTimeout(seconds);
  connect_timeout_ = seconds;
  NotifyChanged("ConnectTimeout");
}

bool Kolvar::Impl::ConnectClient() {
  try {
    Winsock1->Connect();
    const float bound =
        connect_timeout_ > 0 ? connect_timeout_ : kConnectWaitSeconds;
    if (connect_timeout_ > 0) {
      // Until the connection completes or fails, within the bound.
      const float start = host_.Timer();
      float now = start;
      while (Connecting(Winsock1->State()) &&
             ElapsedSeconds(start, now) < bound) {
        host_.WaitForEvents(
            SecondsUntilElapsed(start, now, bound, Reached::kAtLeast));
        now = host_.Timer();
      }
    } else {
      WaitSeconds(kConnectWaitSeconds);
    }
    if (Winsock1->State() == Socket::kConnected) return true;
    if (link_error_.reason.empty()) {
      char text[32];
      const auto end = std::to_chars(text, text + sizeof text, bound).ptr;
      const std::string seconds(text, end);
      LinkFailed(Failure::Stage::kLink, error_number::kTimedOut,
                 "No connection to " + Winsock1->RemoteHost() + " port " +
                     std::to_string(Winsock1->RemotePort()) + " within " +
                     seconds + (seconds == "1" ? " second" : " seconds"));
    }
    return false;
  } catch (const std::exception& e) {
    LinkFailed(Failure::Stage::kLink, e);
    return false;
  }
}

bool Kolvar::Impl::ListenForScale() {
  // The flag asks to stop this wait only; it never outlives it.
  ScopeExit clear_abort([this] { abort_listen_ = kFalse; });
  try {
    Winsock1->Listen();
    // A socket that is neither listening nor connected any more (a client
    // that came and went, a failed accept) can never end the wait, and
    // AbortListen can no longer reach it: the attempt has failed.
    do {
      WaitSeconds(kListenPassSeconds);
    } while (Winsock1->State() == Socket::kListening && abort_listen_ != kTrue);
    if (Winsock1->State() == Socket::kConnected) return true;
    if (abort_listen_ == kTrue) {
      LinkFailed(Failure::Stage::kLink, 0,
                 "The wait for a scale to connect was aborted");
    } else if (link_error_.reason.empty()) {
      LinkFailed(Failure::Stage::kLink, 0,
                 "The socket stopped listening before a scale connected");
    }
    return false;
  } catch (const std::exception& e) {
    LinkFailed(Failure::Stage::kLocal, e);
    return false;
  }
}

void Kolvar::Impl::OnConnectionRequest(int32_t request_id) {
  if (Winsock1->State() != Socket::kClosed) Winsock1->Close();
  Winsock1->Accept(request_id);
  // A reconnection that listens probes the scale at once.
  if (reconnect_phase_ == ReconnectPhase::kListening) {
    ArmReconnectTimer(kAcceptedCheckMs);
  }
}

void Kolvar::Impl::OnSocketError(int16_t number, const std::string& text) {
  if (number == kSocketSuccessCode) return;
  CountOne(counters_.link_errors);
  LinkFailed(Failure::Stage::kLink, SocketErrorNumber(number),
             text.empty() ? SocketErrorWords(SocketErrorNumber(number)) : text);
  EndCollectionInProgress();
  RaiseScaleCommEvent(number);
  OnSocketDown();
}

// The classic control leaves the Close event alone; with AutoReconnect a
// peer that closed is a link to open again.
void Kolvar::Impl::OnSocketClose() {
  if (!auto_reconnect_) return;
  if (Reconnecting() && reconnect_phase_ != ReconnectPhase::kProbing) return;
  const std::string peer = Winsock1->RemoteHostIP();
  LinkFailed(Failure::Stage::kLink, 0,
             "The scale" + (peer.empty() ? std::string() : " at " + peer) +
                 " closed the connection");
  if (collection_ != nullptr && collection_->Gathering()) {
    // What came before the close may be the whole reply.
    PollCollection(*collection_);
    EndCollectionInProgress();
  }
  OnSocketDown();
}

}  // namespace kolvar
