#pragma once

#include <limits>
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
  // them may re-enter the control. Never waits for one to come.
  virtual void DoEvents() = 0;
  // For WaitForEvents: a wait that only an event can end.
  static constexpr double kNoTimeLimit =
      std::numeric_limits<double>::infinity();
  // The control's waits: as DoEvents, but when nothing is pending, first
  // sleeps until something is (a descriptor ready, a timer due, a call
  // posted) or `seconds` have passed, the caller's own deadline. It returns
  // after handling what woke it, and the caller looks at its clock and its
  // flags again, so returning early is harmless. Nested calls from handlers
  // are the normal case. The default only pumps, so the waits poll, as on a
  // classic message pump; a host that can sleep overrides it.
  virtual void WaitForEvents(double seconds);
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
