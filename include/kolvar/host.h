#pragma once

#include <memory>
#include <string>

#include "kolvar/export.h"
#include "kolvar/serial_port.h"
#include "kolvar/socket.h"
#include "kolvar/update_timer.h"

namespace kolvar {

class Kolvar;

// What the control needs of the application that embeds it. Everything runs
// on the host's one thread; the control is re-entered only inside DoEvents
// and inside RaiseOnScaleComm.
class KOLVAR_API Host {
 public:
  virtual ~Host();

  // Ambient UserMode: true in run mode, false in design mode. Read anew at
  // each use; may throw when the host cannot tell.
  virtual bool UserMode() = 0;
  // A notice that a property of sender changed; the name is its store key.
  virtual void PropertyChanged(Kolvar& sender, const std::string& name) = 0;
  // Runs the application's OnScaleComm handler to its end.
  virtual void RaiseOnScaleComm(Kolvar& sender) = 0;
  // Handles every pending message (timer ticks, link events, input); any of
  // them may re-enter the control.
  virtual void DoEvents() = 0;
  // Seconds since local midnight, with fractions; back to 0 at midnight.
  virtual float Timer() = 0;

  virtual std::unique_ptr<UpdateTimer> CreateUpdateTimer() = 0;
  virtual std::unique_ptr<SerialPort> CreateSerialPort() = 0;
  virtual std::unique_ptr<Socket> CreateSocket() = 0;

  // Shows the control's About box modally with the given version text. A
  // host without windows throws kolvar::Error.
  virtual void ShowAboutBox(const std::string& version_text);
};

}  // namespace kolvar
