// The control's events, and the settings that say which readings to tell.
#include "control/kolvar_impl.h"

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

KV_NOTIFY_ENUM Kolvar::Impl::WtNotification() const {
  return static_cast<KV_NOTIFY_ENUM>(reading_.wt_notification_);
}

KV_STATUSNOTIFY_ENUM Kolvar::Impl::StatusNotification() const {
  return static_cast<KV_STATUSNOTIFY_ENUM>(reading_.status_notification_);
}

// The notification settings take any value; outside 0 to 2 they notify
// never. An error from the host ends the setter where it happened.
void Kolvar::Impl::SetWtNotification(int32_t value) {
  try {
    reading_.wt_notification_ = value;
    NotifyChanged("WtNotification");
  } catch (const std::exception&) {
  }
}

void Kolvar::Impl::SetStatusNotification(int32_t value) {
  try {
    reading_.status_notification_ = value;
    NotifyChanged("StatusNotification");
  } catch (const std::exception&) {
  }
}

}  // namespace kolvar
