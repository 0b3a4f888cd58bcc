// The control object: its children, its state, the getters and the private
// setters of the read-only properties.
#include "kolvar/kolvar.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>

#include "protocol/reply_collection.h"

namespace kolvar {

namespace {
constexpr int16_t kDefaultCommPort = 1;
constexpr const char* kDefaultSettings = "9600,E,7,1";
constexpr int32_t kTimerStartInterval = 1000;

// "(1.0.0)", written into one buffer: GCC 12 reports a false overlap
// (-Wrestrict) in a chain of std::string operator+ at -O3.
std::string VersionText(const Version& v) {
  char text[40];  // three ints of up to 11 characters, two dots, parentheses
  char* at = text;
  *at++ = '(';
  for (const int part : {v.major, v.minor, v.revision}) {
    if (at != text + 1) *at++ = '.';
    at = std::to_chars(at, std::end(text), part).ptr;
  }
  *at++ = ')';
  return std::string(text, at);
}
}  // namespace

Version ControlVersion() { return {1, 0, 0}; }

Kolvar::Kolvar(Host& host)
    : host_(host),
      MSComm1(host.CreateSerialPort()),
      Winsock1(host.CreateSocket()),
      timWtLoop(host.CreateUpdateTimer()) {
  MSComm1->SetCommPort(kDefaultCommPort);
  MSComm1->SetSettings(kDefaultSettings);
  timWtLoop->SetEnabled(false);
  timWtLoop->SetInterval(kTimerStartInterval);

  MSComm1->SetOnComm([this] { OnComm(); });
  Winsock1->SetOnConnectionRequest(
      [this](int32_t request_id) { OnConnectionRequest(request_id); });
  Winsock1->SetOnError(
      [this](int16_t number, const std::string&) { OnSocketError(number); });
  timWtLoop->SetOnTimer([this] { OnTimer(); });
}

Kolvar::~Kolvar() {
  // The children may outlive no handler of ours.
  timWtLoop->SetOnTimer(nullptr);
  MSComm1->SetOnComm(nullptr);
  Winsock1->SetOnConnectionRequest(nullptr);
  Winsock1->SetOnError(nullptr);
}

void Kolvar::AboutBox() { host_.ShowAboutBox(VersionText(ControlVersion())); }

void Kolvar::NotifyChanged(const char* name) {
  host_.PropertyChanged(*this, name);
}

KV_UOM_ENUM Kolvar::WtUnits() const {
  return static_cast<KV_UOM_ENUM>(wt_units_);
}
int16_t Kolvar::ScaleCommEvent() const { return scale_comm_event_; }
std::string Kolvar::FormattedWt() const { return formatted_wt_; }
float Kolvar::Wt() const { return wt_; }
int16_t Kolvar::ConnectStatus() const { return connect_status_; }
int16_t Kolvar::InMotion() const { return in_motion_; }
int16_t Kolvar::AtZero() const { return at_zero_; }
int16_t Kolvar::RamError() const { return ram_error_; }
int16_t Kolvar::EepromError() const { return eeprom_error_; }
int16_t Kolvar::UnderCapacity() const { return under_capacity_; }
int16_t Kolvar::OverCapacity() const { return over_capacity_; }
int16_t Kolvar::RomError() const { return rom_error_; }
int16_t Kolvar::CalibError() const { return calib_error_; }
KV_RANGE_ENUM Kolvar::WtRange() const {
  return static_cast<KV_RANGE_ENUM>(wt_range_);
}
KV_MODE_ENUM Kolvar::WtMode() const {
  return static_cast<KV_MODE_ENUM>(wt_mode_);
}
int16_t Kolvar::ZeroError() const { return zero_error_; }
std::string Kolvar::StatusChars() const { return status_chars_; }
std::string Kolvar::WtString() const { return wt_string_; }

// Every read-only property changes only here: in run mode the value is
// stored and the host told, also for an equal value; in design mode nothing
// changes. An error on the way drops the change.
template <typename T>
void Kolvar::SetReadOnly(T& field, T value, const char* name) {
  try {
    if (!host_.UserMode()) return;
    T previous = field;
    field = std::move(value);
    try {
      NotifyChanged(name);
    } catch (const std::exception&) {
      field = std::move(previous);
    }
  } catch (const std::exception&) {
  }
}

void Kolvar::SetWtUnits(int32_t value) {
  SetReadOnly(wt_units_, value, "WtUnits");
}
void Kolvar::SetScaleCommEvent(int16_t value) {
  SetReadOnly(scale_comm_event_, value, "ScaleCommEvent");
}
void Kolvar::SetWt(double value) {
  // A value beyond single range cannot be converted, and an infinity or a
  // NaN is no weight: the change is dropped.
  const float single = static_cast<float>(value);
  if (!std::isfinite(single)) return;
  SetReadOnly(wt_, single, "Wt");
}
void Kolvar::SetConnectStatus(int16_t value) {
  SetReadOnly(connect_status_, value, "ConnectStatus");
}
void Kolvar::SetInMotion(int16_t value) {
  SetReadOnly(in_motion_, value, "InMotion");
}
void Kolvar::SetAtZero(int16_t value) {
  SetReadOnly(at_zero_, value, "AtZero");
}
void Kolvar::SetRamError(int16_t value) {
  SetReadOnly(ram_error_, value, "RamError");
}
void Kolvar::SetEepromError(int16_t value) {
  SetReadOnly(eeprom_error_, value, "EepromError");
}
void Kolvar::SetUnderCapacity(int16_t value) {
  SetReadOnly(under_capacity_, value, "UnderCapacity");
}
void Kolvar::SetOverCapacity(int16_t value) {
  SetReadOnly(over_capacity_, value, "OverCapacity");
}
void Kolvar::SetRomError(int16_t value) {
  SetReadOnly(rom_error_, value, "RomError");
}
void Kolvar::SetCalibError(int16_t value) {
  SetReadOnly(calib_error_, value, "CalibError");
}
void Kolvar::SetWtRange(int32_t value) {
  SetReadOnly(wt_range_, value, "WtRange");
}
void Kolvar::SetWtMode(int32_t value) {
  SetReadOnly(wt_mode_, value, "WtMode");
}
void Kolvar::SetZeroError(int16_t value) {
  SetReadOnly(zero_error_, value, "ZeroError");
}
void Kolvar::SetStatusChars(const std::string& value) {
  SetReadOnly(status_chars_, value, "StatusChars");
}
void Kolvar::SetWtString(const std::string& value) {
  SetReadOnly(wt_string_, value, "WtString");
}

}  // namespace kolvar
