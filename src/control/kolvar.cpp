// The control object: its children, the public interface handed to its
// private side, and the private setters of the read-only properties.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>

#include "base/scope_exit.h"
#include "control/kolvar_impl.h"
#include "links/serial_link.h"
#include "links/tcp_link.h"

namespace kolvar {

namespace {
constexpr int32_t kTimerStartInterval = 1000;

// "(1.0.0)", written into one buffer: GCC 12 reports a false overlap
// (-Wrestrict) in a chain of std::string operator+ at -O3.
std::string VersionText(const Version& v) {
  char text[40];  // three ints of up to 11 characters, two dots, parentheses
  char* at = text;
  *at++ = '(';
  // Only right after the parenthesis does at equal text + 1, so the first part gets no dot: 1, 0,
  // 0 grows as "(1", "(1.0", "(1.0.0". to_chars writes no terminator, which is why the string is
  // built from the two pointers.
  for (const int part : {v.major, v.minor, v.revision}) {
    if (at != text + 1) *at++ = '.';
    at = std::to_chars(at, std::end(text), part).ptr;
  }
  *at++ = ')';
  return std::string(text, at);
}
}  // namespace

Version ControlVersion() {
  return {KOLVAR_VERSION_MAJOR, KOLVAR_VERSION_MINOR, KOLVAR_VERSION_REVISION};
}

// Members are built in the order the header declares them, whatever the order of this list. That
// order matters: the links take references to the port and the socket, exchange_ takes clock_ and
// trace_, and reconnector_ takes timReconnect, so each of these must be declared earlier. Both TCP
// links share the one socket.
Kolvar::Impl::Impl(Kolvar& owner, Host& host)
    : owner_(owner),
      host_(host),
      MSComm1(host.CreateSerialPort()),
      Winsock1(host.CreateSocket()),
      serial_link_(std::make_unique<SerialLink>(*MSComm1)),
      client_link_(
          std::make_unique<TcpLink>(*Winsock1, TcpLink::Role::kClient)),
      server_link_(
          std::make_unique<TcpLink>(*Winsock1, TcpLink::Role::kServer)),
      timReconnect(host.CreateUpdateTimer()),
      timWtLoop(host.CreateUpdateTimer()),
      trace_([this] { return SteadySeconds(); }),
      exchange_(
          clock_, trace_, [this] { return LinkOf(comm_type_); },
          [this] { OnReplyTimeout(); }),
      reconnector_(*this, *timReconnect) {
  ApplyComponentDefaults();
  // The loop stands still until something enables it. LinkOpened does so for the modes other than
  // kvAsync, with its own first interval of 250 ms in place of this one.
  timWtLoop->SetEnabled(false);
  timWtLoop->SetInterval(kTimerStartInterval);
  timReconnect->SetEnabled(false);

  // These handlers capture this, so each one set here needs its counterpart in the destructor.
  MSComm1->SetOnComm([this] { OnComm(); });
  Winsock1->SetOnConnectionRequest(
      [this](int32_t request_id) { OnConnectionRequest(request_id); });
  Winsock1->SetOnError([this](int16_t number, const std::string& text) {
    OnSocketError(number, text);
  });
  Winsock1->SetOnClose([this] { OnSocketClose(); });
  timWtLoop->SetOnTimer([this] { OnTimer(); });
  timReconnect->SetOnTimer([this] { OnReconnectTimer(); });
  TellTimerWhetherTicksIdle();
}

// Members are destroyed after this body, in reverse order of declaration: reconnector_, exchange_
// and reading_ are gone before the timers, the socket and the port. An event raised by a child in
// between would run a handler on destroyed members, so all handlers are taken off first.
Kolvar::Impl::~Impl() {
  // The children may outlive no handler of ours.
  timWtLoop->SetOnTimer(nullptr);
  timReconnect->SetOnTimer(nullptr);
  MSComm1->SetOnComm(nullptr);
  Winsock1->SetOnConnectionRequest(nullptr);
  Winsock1->SetOnError(nullptr);
  Winsock1->SetOnClose(nullptr);
}

// The pointer is borrowed; Impl keeps ownership. CommType accepts any 16-bit value, so callers
// must expect nullptr. The exchange looks its link up through here with the current comm_type_,
// whereas OpenLink works on a copy taken at its start.
Link* Kolvar::Impl::LinkOf(int16_t type) const {
  switch (type) {
    case kvRS232: return serial_link_.get();
    case kvTCPClient: return client_link_.get();
    case kvTCPServer: return server_link_.get();
    default: return nullptr;
  }
}

// Goes by the CommType set now, not by the one in force when the link was opened. Either TCP role
// gives true, as they use the same socket; RS-232 and values that name no link give false.
bool Kolvar::Impl::SocketCarriesLink() const {
  const Link* const link = LinkOf(comm_type_);
  return link != nullptr &&
         (link == client_link_.get() || link == server_link_.get());
}

void Kolvar::AboutBox() {
  impl_->host_.ShowAboutBox(VersionText(ControlVersion()));
}

void Kolvar::SetTraceFile(const std::string& value) {
  impl_->trace_.Open(value);
  impl_->NotifyChanged("TraceFile");
}

void Kolvar::Impl::NotifyChanged(const char* name) {
  host_.PropertyChanged(owner_, name);
}

void Kolvar::Impl::NotifyChanged(const std::string& name) {
  host_.PropertyChanged(owner_, name);
}

// RaiseScaleCommEvent calls this before it runs the handlers, so a handler that reads
// ScaleCommEvent finds the code of its own event.
void Kolvar::Impl::SetScaleCommEvent(int16_t value) {
  static const std::string kName = "ScaleCommEvent";
  SetReadOnly(*this, scale_comm_event_, value, kName);
}

// LinkUp compares with exactly 1, so an open link must be stored as 1 and not as another truth
// value such as kTrue.
void Kolvar::Impl::SetConnectStatus(int16_t value) {
  static const std::string kName = "ConnectStatus";
  SetReadOnly(*this, connect_status_, value, kName);
}

// Impl keeps references to this object and to the host. The control must therefore stay at its
// address, and the host must live as long as the control uses it.
Kolvar::Kolvar(Host& host) : impl_(std::make_unique<Impl>(*this, host)) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and only the private
// header has that.
Kolvar::~Kolvar() = default;

Host& Kolvar::host() const { return impl_->host_; }

// kTrue asks for the link to be opened, any other value for it to be closed. Either way, a running
// reconnection is stopped first.
int16_t Kolvar::ScaleOpen(int16_t& connectassert) {
  return impl_->ScaleOpen(connectassert);
}
int32_t Kolvar::State() const { return impl_->State(); }
std::string Kolvar::LocalHostName() const { return impl_->LocalHostName(); }
std::string Kolvar::LocalIP() const { return impl_->LocalIP(); }
std::string Kolvar::RemoteHostIP() const { return impl_->RemoteHostIP(); }
int32_t Kolvar::LocalPort() const { return impl_->LocalPort(); }
void Kolvar::SetLocalPort(int32_t value) { impl_->SetLocalPort(value); }
int32_t Kolvar::RemotePort() const { return impl_->RemotePort(); }
void Kolvar::SetRemotePort(int32_t value) { impl_->SetRemotePort(value); }
std::string Kolvar::RemoteHost() const { return impl_->RemoteHost(); }
void Kolvar::SetRemoteHost(const std::string& value) {
  impl_->SetRemoteHost(value);
}
void Kolvar::AbortListen() { impl_->AbortListen(); }
KV_UOM_ENUM Kolvar::WtUnits() const {
  return static_cast<KV_UOM_ENUM>(impl_->reading_.wt_units_);
}
int16_t Kolvar::ScaleCommEvent() const { return impl_->scale_comm_event_; }
std::string Kolvar::FormattedWt() const {
  return impl_->reading_.formatted_wt_;
}
// Returns the weight the reading holds and sends nothing. A failed GetStdWt gives its caller 0
// without that 0 being written here.
float Kolvar::Wt() const { return impl_->reading_.wt_; }
int16_t Kolvar::ConnectStatus() const { return impl_->connect_status_; }
int16_t Kolvar::InMotion() const { return impl_->reading_.in_motion_; }
int16_t Kolvar::AtZero() const { return impl_->reading_.at_zero_; }
int16_t Kolvar::RamError() const { return impl_->reading_.ram_error_; }
int16_t Kolvar::EepromError() const { return impl_->reading_.eeprom_error_; }
int16_t Kolvar::UnderCapacity() const {
  return impl_->reading_.under_capacity_;
}
int16_t Kolvar::OverCapacity() const { return impl_->reading_.over_capacity_; }
int16_t Kolvar::RomError() const { return impl_->reading_.rom_error_; }
int16_t Kolvar::CalibError() const { return impl_->reading_.calib_error_; }
KV_RANGE_ENUM Kolvar::WtRange() const {
  return static_cast<KV_RANGE_ENUM>(impl_->reading_.wt_range_);
}
KV_MODE_ENUM Kolvar::WtMode() const {
  return static_cast<KV_MODE_ENUM>(impl_->reading_.wt_mode_);
}
int16_t Kolvar::ZeroError() const { return impl_->reading_.zero_error_; }
std::string Kolvar::StatusChars() const {
  return impl_->reading_.status_chars_;
}
std::string Kolvar::WtString() const { return impl_->reading_.wt_string_; }
// Unlike the getters around it, this sends a request to the scale and waits for the answer,
// running host events if another exchange is still under way. On failure the string is emptied.
bool Kolvar::GetStatus(std::string& pUserStatStr) {
  return impl_->GetStatus(pUserStatStr);
}
// OpenLink clears the number and the text when it starts and again when its probe succeeds, so a
// failed ScaleOpen never shows the reason of an earlier one.
int32_t Kolvar::LinkErrorNumber() const { return impl_->link_error_.number; }
std::string Kolvar::LinkErrorText() const { return impl_->link_error_.reason; }
bool Kolvar::AutoReconnect() const { return impl_->auto_reconnect_; }
int16_t Kolvar::SettleCount() const { return impl_->reading_.settle_count_; }
int32_t Kolvar::SettleTime() const { return impl_->reading_.settle_time_ms_; }
float Kolvar::SettleTolerance() const {
  return impl_->reading_.settle_tolerance_;
}
bool Kolvar::SettleInUnits() const { return impl_->reading_.settle_in_units_; }
bool Kolvar::SettleZeroReturn() const {
  return impl_->reading_.settle_zero_return_;
}
bool Kolvar::Settled() const { return impl_->reading_.settling_.settled(); }
int32_t Kolvar::RequestCount() const {
  return impl_->exchange_.counters().requests;
}
int32_t Kolvar::GoodReplyCount() const {
  return impl_->exchange_.counters().good_replies;
}
int32_t Kolvar::TimeoutCount() const {
  return impl_->exchange_.counters().timeouts;
}
int32_t Kolvar::MalformedReplyCount() const {
  return impl_->exchange_.counters().malformed_replies;
}
int32_t Kolvar::RefusedReplyCount() const {
  return impl_->exchange_.counters().refused_replies;
}
int32_t Kolvar::LinkErrorCount() const {
  return impl_->exchange_.counters().link_errors;
}
int32_t Kolvar::ClosingCount() const {
  return impl_->exchange_.counters().closings;
}
// ScaleOpen adds to this as well: its first success leaves 0 and its second makes 1, even when the
// application closed the link itself in between.
int32_t Kolvar::ReconnectionCount() const {
  return impl_->exchange_.counters().reconnections;
}
std::string Kolvar::TraceFile() const { return impl_->trace_.file(); }
std::string Kolvar::TraceError() const { return impl_->trace_.error(); }
float Kolvar::ConnectTimeout() const { return impl_->connect_timeout_; }
void Kolvar::SetConnectTimeout(float seconds) {
  // No result is tested here, so a refusal can only come as an exception. The check stands first
  // so that the old timeout then stays and no change is announced.
  TcpLink::CheckConnectTimeout(seconds);
  impl_->connect_timeout_ = seconds;
  impl_->NotifyChanged("ConnectTimeout");
}
void Kolvar::AllowTraceFromStore(bool allowed) {
  impl_->trace_.AllowFromStore(allowed);
}
// Loading puts OpMode and SyncRate in place without their setters, also
// when a later key fails.
void Kolvar::InitProperties() {
  // Declared before the load so that it runs after it, on return and on an exception alike.
  ScopeExit tell([this] { impl_->TellTimerWhetherTicksIdle(); });
  impl_->InitProperties();
}
void Kolvar::ReadProperties(PropertyBag& bag) {
  ScopeExit tell([this] { impl_->TellTimerWhetherTicksIdle(); });
  impl_->ReadProperties(bag);
}
void Kolvar::WriteProperties(PropertyBag& bag) const {
  impl_->WriteProperties(bag);
}

}  // namespace kolvar
