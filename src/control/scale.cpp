// The idiomatic layer over the classic control.
#include "kolvar/scale.h"

#include "base/scope_exit.h"
#include "control/kolvar_impl.h"

namespace kolvar {

namespace {

Resolution PolledResolution(KV_OPMODE_ENUM mode) {
  switch (mode) {
    case kvSyncHighReso: return Resolution::kHigh;
    case kvSyncMetro: return Resolution::kMetrology;
    default: return Resolution::kStandard;
  }
}

}  // namespace

Scale::Scale(Host& host) : control_(std::make_unique<Kolvar>(host)) {
  control_->InitProperties();
  Kolvar::Impl::Of(*control_).listener_ = [this] {
    if (on_event_) on_event_(*this, Event{control_->ScaleCommEvent()});
  };
}

Scale::Scale(Host& host, PropertyBag& saved) : Scale(host) {
  control_->ReadProperties(saved);
}

Scale::~Scale() { Kolvar::Impl::Of(*control_).listener_ = nullptr; }

Kolvar& Scale::control() { return *control_; }
const Kolvar& Scale::control() const { return *control_; }

void Scale::UseSerial(int16_t port, const std::string& settings) {
  control_->SetCommType(kvRS232);
  control_->SetCommPort(port);
  control_->SetSettings(settings);
}

void Scale::UseTcpClient(const std::string& host, int32_t port) {
  control_->SetCommType(kvTCPClient);
  control_->SetRemoteHost(host);
  control_->SetRemotePort(port);
}

void Scale::UseTcpServer(int32_t port) {
  control_->SetCommType(kvTCPServer);
  control_->SetLocalPort(port);
}

void Scale::SetUpdates(KV_OPMODE_ENUM mode, KV_SYNCRATE_ENUM rate) {
  control_->SetSyncRate(rate);
  control_->SetOpMode(mode);
}

void Scale::SetNotification(KV_NOTIFY_ENUM weights,
                            KV_STATUSNOTIFY_ENUM statuses) {
  control_->SetWtNotification(weights);
  control_->SetStatusNotification(statuses);
}

void Scale::SetAutoReconnect(bool on) { control_->SetAutoReconnect(on); }

bool Scale::AutoReconnect() const { return control_->AutoReconnect(); }

Result<> Scale::Open() {
  int16_t open = kTrue;
  if (control_->ScaleOpen(open) == 1) return std::monostate{};
  return LinkError();
}

void Scale::Close() {
  int16_t close = kFalse;
  control_->ScaleOpen(close);
}

bool Scale::IsOpen() const { return control_->ConnectStatus() == 1; }

void Scale::AbortListen() { control_->AbortListen(); }

Failure Scale::LinkError() const {
  return Kolvar::Impl::Of(*control_).link_error_;
}

Failure Scale::LastRequestFailure() const {
  Failure failure = Kolvar::Impl::Of(*control_).request_failure_;
  if (failure.reason.empty()) failure.reason = "The scale command failed";
  return failure;
}

Result<Status> Scale::StatusCommand(bool (Kolvar::*command)()) {
  if (!((*control_).*command)()) return LastRequestFailure();
  return LastStatus();
}

Result<Status> Scale::Zero() { return StatusCommand(&Kolvar::ZeroScale); }
Result<Status> Scale::Tare() { return StatusCommand(&Kolvar::TareScale); }
Result<Status> Scale::ChangeUnits() {
  return StatusCommand(&Kolvar::ChangeUnits);
}

Result<Status> Scale::GetStatus() {
  std::string chars;
  if (!control_->GetStatus(chars)) return LastRequestFailure();
  return LastStatus();
}

Result<Reading> Scale::Weigh(Resolution resolution) {
  asked_ = resolution;
  ScopeExit forget([this] { asked_.reset(); });
  float weight = 0;
  bool ok = false;
  switch (resolution) {
    case Resolution::kHigh: ok = control_->GetHiResWt(weight); break;
    case Resolution::kMetrology: ok = control_->GetMetroWt(weight); break;
    default: ok = control_->GetStdWt(weight); break;
  }
  if (!ok) return LastRequestFailure();
  return LastReading();
}

Status Scale::LastStatus() const {
  const Kolvar& k = *control_;
  Status s;
  s.in_motion = k.InMotion() == kTrue;
  s.at_zero = k.AtZero() == kTrue;
  s.ram_error = k.RamError() == kTrue;
  s.eeprom_error = k.EepromError() == kTrue;
  s.under_capacity = k.UnderCapacity() == kTrue;
  s.over_capacity = k.OverCapacity() == kTrue;
  s.rom_error = k.RomError() == kTrue;
  s.calib_error = k.CalibError() == kTrue;
  s.chars = k.StatusChars();
  s.has_third_byte = s.chars.size() >= 3;
  s.high_range = k.WtRange() == kvHighRange;
  s.net = k.WtMode() == kvNetMode;
  s.zero_error = k.ZeroError() == kTrue;
  return s;
}

Reading Scale::LastReading() const {
  Reading r;
  r.value = control_->Wt();
  r.units = control_->WtUnits();
  r.text = control_->WtString();
  r.status = LastStatus();
  r.resolution = asked_.value_or(PolledResolution(control_->OpMode()));
  r.time = Kolvar::Impl::Of(*control_).weight_time_;
  return r;
}

void Scale::SetOnEvent(std::function<void(Scale&, const Event&)> handler) {
  on_event_ = std::move(handler);
}

namespace {

void AddCommonRefusals(const Status& s, std::vector<std::string>& why) {
  if (s.in_motion) {
    why.emplace_back("the load is in motion (try again once it is stable)");
  }
  if (s.over_capacity) {
    why.emplace_back("the scale is over capacity (take load off)");
  }
  if (s.under_capacity) {
    why.emplace_back(
        "the scale is under capacity (check that the platter is in place)");
  }
}

}  // namespace

std::vector<std::string> ZeroRefusal(const Status& s) {
  std::vector<std::string> why;
  AddCommonRefusals(s, why);
  if (s.has_third_byte && s.zero_error) {
    why.emplace_back(
        "the load lies outside the zero range (zero error: take the load "
        "off, or tare instead)");
  }
  return why;
}

std::vector<std::string> TareRefusal(const Status& s) {
  std::vector<std::string> why;
  AddCommonRefusals(s, why);
  // The centre of zero is the gross weight's, so a tare taken never leaves
  // the scale at zero.
  if (s.at_zero) {
    why.emplace_back(
        "the gross weight is at zero, so there is nothing to tare (a zero "
        "clears a tare)");
  }
  if (why.empty() && s.has_third_byte && !s.net) {
    why.emplace_back(
        "the scale stayed in gross mode (a tare needs a load above zero)");
  }
  return why;
}

}  // namespace kolvar
