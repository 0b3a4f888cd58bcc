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

KV_NOTIFY_ENUM Kolvar::WtNotification() const {
  return static_cast<KV_NOTIFY_ENUM>(impl_->reading_.wt_notification_);
}

KV_STATUSNOTIFY_ENUM Kolvar::StatusNotification() const {
  return static_cast<KV_STATUSNOTIFY_ENUM>(
      impl_->reading_.status_notification_);
}

// The notification settings take any value; outside 0 to 2 they notify
// never. An error from the host ends the setter where it happened.
void Kolvar::SetWtNotification(int32_t value) {
  try {
    impl_->reading_.wt_notification_ = value;
    impl_->NotifyChanged("WtNotification");
  } catch (const std::exception&) {
  }
}

void Kolvar::SetStatusNotification(int32_t value) {
  try {
    impl_->reading_.status_notification_ = value;
    impl_->NotifyChanged("StatusNotification");
  } catch (const std::exception&) {
  }
}

}  // namespace kolvar
