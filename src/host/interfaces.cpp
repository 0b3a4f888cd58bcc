/*
 * Gives the host and component interfaces their default behaviour, so that an implementation
 * without an optional ability still works or says plainly what it cannot do.
 */
#include "kolvar/error.h"
#include "kolvar/host.h"
#include "kolvar/property_bag.h"
#include "kolvar/serial_port.h"
#include "kolvar/socket.h"
#include "kolvar/update_timer.h"

namespace kolvar {

UpdateTimer::~UpdateTimer() = default;
// Ignoring the hint costs only idle wake-ups, since the tick re-arms the timer itself.
void UpdateTimer::SetTicksIdle(bool, std::optional<int32_t>) {}
SerialPort::~SerialPort() = default;
Socket::~Socket() = default;
PropertyBag::~PropertyBag() = default;

// With no reason ever given, OnComm treats each error as a line error and leaves the link open.
std::string SerialPort::LostReason() const { return {}; }
std::string SerialPort::DevicePath() const { return {}; }
void SerialPort::SetDevicePath(const std::string& path) {
  // An empty path asks for nothing special and is accepted.
  if (path.empty()) return;
  throw ComponentError(error_number::kInvalidPropertyValue,
                       "This serial component opens ports by number only; "
                       "map the port to \"" +
                           path + "\" in the host instead");
}

void Socket::SetOnClose(std::function<void()>) {}
void Socket::GetData(std::string& data, int32_t) { GetData(data); }
Host::~Host() = default;

// The time is ignored, so the control's waits call this repeatedly until their own clock check
// ends them.
void Host::WaitForEvents(double) { DoEvents(); }

void Host::ShowAboutBox(const std::string&) {
  throw Error(error_number::kNotSupportedByHost,
              "This host has no windows to show the About box in; run the "
              "control in a windowed host to see it");
}

}  // namespace kolvar
