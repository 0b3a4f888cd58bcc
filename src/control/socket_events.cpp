// The socket component's settings passed through, accepting a scale, and
// the socket's errors and close.
#include <exception>

#include "base/scope_exit.h"
#include "control/kolvar_impl.h"

namespace kolvar {

namespace {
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
  if (reconnector_.phase() == Reconnector::Phase::kListening) {
    abort_listen_ = kFalse;
    reconnector_.Stop();
  }
}

void Kolvar::Impl::OnConnectionRequest(int32_t request_id) {
  if (Winsock1->State() != Socket::kClosed) Winsock1->Close();
  Winsock1->Accept(request_id);
  // A reconnection that listens probes the scale at once.
  reconnector_.CheckSoon();
}

void Kolvar::Impl::OnSocketError(int16_t number, const std::string& text) {
  if (number == kSocketSuccessCode) return;
  CountOne(exchange_.counters().link_errors);
  LinkFailed(Failure::Stage::kLink, SocketErrorNumber(number),
             text.empty() ? SocketErrorWords(SocketErrorNumber(number)) : text);
  exchange_.EndInProgress();
  RaiseScaleCommEvent(number);
  OnSocketDown();
}

// The classic control leaves the Close event alone; with AutoReconnect a
// peer that closed is a link to open again.
void Kolvar::Impl::OnSocketClose() {
  if (!auto_reconnect_) return;
  if (Reconnecting() && reconnector_.phase() != Reconnector::Phase::kProbing)
    return;
  const std::string peer = Winsock1->RemoteHostIP();
  LinkFailed(Failure::Stage::kLink, 0,
             "The scale" + (peer.empty() ? std::string() : " at " + peer) +
                 " closed the connection");
  exchange_.TakeAndEndInProgress();
  OnSocketDown();
}

}  // namespace kolvar
