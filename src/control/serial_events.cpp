// The serial component's settings passed through, and its communications
// events.
#include <exception>

#include "control/kolvar_impl.h"

namespace kolvar {

namespace {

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

int32_t Kolvar::Impl::CommID() const { return MSComm1->CommID(); }

void Kolvar::Impl::SetCommID(int32_t value) {
  MSComm1->SetCommID(value);
  NotifyChanged("CommID");
}

int16_t Kolvar::Impl::CommPort() const { return MSComm1->CommPort(); }

void Kolvar::Impl::SetCommPort(int16_t value) {
  MSComm1->SetCommPort(value);
  NotifyChanged("CommPort");
}

std::string Kolvar::Impl::Settings() const { return MSComm1->Settings(); }

void Kolvar::Impl::SetSettings(const std::string& value) {
  MSComm1->SetSettings(value);
  NotifyChanged("Settings");
}

std::string Kolvar::Impl::DevicePath() const { return MSComm1->DevicePath(); }

void Kolvar::Impl::SetDevicePath(const std::string& value) {
  MSComm1->SetDevicePath(value);
  NotifyChanged("DevicePath");
}

void Kolvar::Impl::OnComm() {
  if (!IsReportedCommEvent(MSComm1->CommEvent())) return;
  CountOne(exchange_.counters().link_errors);
  const std::string lost = MSComm1->LostReason();
  if (lost.empty()) {
    LinkFailed(Failure::Stage::kLink, kEventSerialError,
               EventWords(kEventSerialError));
  } else {
    LinkFailed(Failure::Stage::kLink, error_number::kPortUnavailable, lost);
  }
  exchange_.EndInProgress();
  RaiseScaleCommEvent(kEventSerialError);
  // A removed or hung-up device never answers again: the link is closed,
  // unless the handler has closed the port already.
  if (!lost.empty() && !MSComm1->LostReason().empty()) OnDeviceLost();
}

}  // namespace kolvar
