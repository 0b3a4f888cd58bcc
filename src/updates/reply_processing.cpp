// Every accepted reply is decoded here by its kind, and the host told.
#include "control/kolvar_impl.h"
#include "protocol/status_decoding.h"
#include "protocol/weight_decoding.h"

namespace kolvar {

void Kolvar::Impl::RaiseScaleCommEvent(int16_t code) {
  SetScaleCommEvent(code);
  RaiseOnScaleComm();
}

void Kolvar::Impl::RaiseOnScaleComm() {
  trace_.Event(scale_comm_event_);
  try {
    host_.RaiseOnScaleComm(owner_);
    if (listener_) listener_();
  } catch (...) {
    handler_threw_ = true;
    throw;
  }
  // A handler may have caught what a handler nested in it threw.
  handler_threw_ = false;
}

void Kolvar::Impl::DecodeWeight(const std::string& reply) {
  weight_time_ = std::chrono::system_clock::now();
  SetWt(0);
  SetWtString(std::string());
  SetWtUnits(kvNotAvailable);
  const std::optional<WeightField> field = WeightFieldOfReply(reply);
  if (!field) return;
  if (field->has_line) SetWtString(field->text);
  // The text and units stand before the number is read: reading it may
  // overflow, and the error then passes out with them in place.
  const KV_UOM_ENUM units = UnitsOfWeightField(field->text);
  SetWtUnits(units);
  SetWt(ValueOfWeightField(field->text, units));
}

void Kolvar::Impl::DecodeStatus(const std::string& reply) {
  SetInMotion(kFalse);
  SetAtZero(kFalse);
  SetRamError(kFalse);
  SetEepromError(kFalse);
  SetUnderCapacity(kFalse);
  SetOverCapacity(kFalse);
  SetRomError(kFalse);
  SetCalibError(kFalse);
  SetWtRange(kvLowRange);
  SetWtMode(kvNetMode);
  SetZeroError(kFalse);

  const StatusReading s = ReadStatusReply(reply);
  if (!s.chars.empty()) {
    // Only what the status line sets is set again; the rest stays cleared.
    if (s.in_motion) SetInMotion(kTrue);
    if (s.at_zero) SetAtZero(kTrue);
    if (s.ram_error) SetRamError(kTrue);
    if (s.eeprom_error) SetEepromError(kTrue);
    if (s.under_capacity) SetUnderCapacity(kTrue);
    if (s.over_capacity) SetOverCapacity(kTrue);
    if (s.rom_error) SetRomError(kTrue);
    if (s.calib_error) SetCalibError(kTrue);
    if (s.chars.size() > 2) {
      SetWtRange(s.range);
      SetWtMode(s.mode);
      if (s.zero_error) SetZeroError(kTrue);
    }
  }
  SetStatusChars(s.chars);
}

void Kolvar::Impl::ProcessReply(const std::string& reply, int32_t kind) {
  if (kind == 0 || kind == 2) {
    DecodeWeight(reply);
    if (wt_notification_ == kvEveryWeight ||
        (wt_notification_ == kvChangedWeight && wt_string_ != LastWtString)) {
      RaiseScaleCommEvent(kEventWeight);
    }
  }
  LastWtString = wt_string_;
  if (kind == 1 || kind == 2) {
    DecodeStatus(reply);
    if (status_notification_ == kvEveryStatus ||
        (status_notification_ == kvChangedStatus &&
         status_chars_ != LastStatusChars)) {
      RaiseScaleCommEvent(kEventStatus);
    }
  }
  LastStatusChars = status_chars_;
  if (kind == 2) ApplySettling();
}

KV_NOTIFY_ENUM Kolvar::Impl::WtNotification() const {
  return static_cast<KV_NOTIFY_ENUM>(wt_notification_);
}

KV_STATUSNOTIFY_ENUM Kolvar::Impl::StatusNotification() const {
  return static_cast<KV_STATUSNOTIFY_ENUM>(status_notification_);
}

// The notification settings take any value; outside 0 to 2 they notify
// never. An error from the host ends the setter where it happened.
void Kolvar::Impl::SetWtNotification(int32_t value) {
  try {
    wt_notification_ = value;
    NotifyChanged("WtNotification");
  } catch (const std::exception&) {
  }
}

void Kolvar::Impl::SetStatusNotification(int32_t value) {
  try {
    status_notification_ = value;
    NotifyChanged("StatusNotification");
  } catch (const std::exception&) {
  }
}

}  // namespace kolvar
