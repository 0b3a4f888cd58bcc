// The serial component's settings passed through, and its communications
// events.
#include <exception>

#include "control/kolvar_impl.h"

namespace kolvar {

namespace {

// Decides which component events count as link errors; for any other code OnComm returns without
// counting or raising anything.
bool IsReportedCommEvent(int16_t code) {
  switch (code) {
    case SerialPort::kEventBreak:
    case SerialPort::kEventFrame:
    case SerialPort::kEventOverrun:
    case SerialPort::kEventRxOver:
    case SerialPort::kEventRxParity:
    case SerialPort::kEventTxFull:
    case SerialPort::kEventDcb: return true;
    default: return false;
  }
}
}  // namespace

int32_t Kolvar::CommID() const { return impl_->MSComm1->CommID(); }

// The component takes the value first, so if it throws, no change is announced. The setters below
// keep the same order.
void Kolvar::SetCommID(int32_t value) {
  impl_->MSComm1->SetCommID(value);
  impl_->NotifyChanged("CommID");
}

int16_t Kolvar::CommPort() const { return impl_->MSComm1->CommPort(); }

void Kolvar::SetCommPort(int16_t value) {
  impl_->MSComm1->SetCommPort(value);
  impl_->NotifyChanged("CommPort");
}

std::string Kolvar::Settings() const { return impl_->MSComm1->Settings(); }

void Kolvar::SetSettings(const std::string& value) {
  impl_->MSComm1->SetSettings(value);
  impl_->NotifyChanged("Settings");
}

std::string Kolvar::DevicePath() const { return impl_->MSComm1->DevicePath(); }

// A component that opens ports by number only throws for a path that is not empty, and the change
// then goes unannounced.
void Kolvar::SetDevicePath(const std::string& value) {
  impl_->MSComm1->SetDevicePath(value);
  impl_->NotifyChanged("DevicePath");
}

void Kolvar::Impl::OnComm() {
  if (!IsReportedCommEvent(MSComm1->CommEvent())) return;
  CountOne(exchange_.counters().link_errors);
  // A reason means the device itself is gone; without one, this is an error on a line that may
  // still work, and the link stays open.
  const std::string lost = MSComm1->LostReason();
  if (lost.empty()) {
    LinkFailed(Failure::Stage::kLink, kEventSerialError,
               EventWords(kEventSerialError));
  } else {
    LinkFailed(Failure::Stage::kLink, error_number::kPortUnavailable, lost);
  }
  // The failure is stored and the request ended before the event is raised, so the handler can
  // already read why.
  exchange_.EndInProgress();
  RaiseScaleCommEvent(kEventSerialError);
  // A removed or hung-up device never answers again: the link is closed,
  // unless the handler has closed the port already.
  if (!lost.empty() && !MSComm1->LostReason().empty()) OnDeviceLost();
}

}  // namespace kolvar
