// The codes that ScaleCommEvent holds when OnScaleComm is raised, and words
// for them and for the error numbers that links report.
#pragma once

#include <cstdint>
#include <string>

#include "kolvar/export.h"

namespace kolvar {

// Any other code is the number of a socket error, in the Windows Sockets
// numbering, as it arrives in 16 bits: 10061 a refused connection, 10054 a
// reset; 40006 and up arrive negative (see SocketErrorNumber). Socket error
// numbers start at 10000, so the codes below never meet one.
enum ScaleCommEventCode : int16_t {
  kEventWeight = 1,  // a weight was decoded (WtNotification)
  kEventStatus = 2,  // a status was decoded (StatusNotification)
  // The link was closed: after the third failed reply in a row, or because
  // the serial device was removed or hung up.
  kEventLinkClosed = 3,
  kEventReplyTimeout = 4,  // no complete reply within 3 seconds
  // A break, framing or parity error or overrun, or a device that was
  // removed or hung up (LinkErrorText tells which).
  kEventSerialError = 5,
  // With AutoReconnect: the link is down and the control will open it again
  // after a pause (1 s, doubling up to 30 s). Raised when the link went
  // down and after each attempt that failed; LinkErrorText says why.
  kEventReconnecting = 6,
  // With AutoReconnect: the link is open again and the scale answered;
  // ConnectStatus is 1 and polling goes on.
  kEventReconnected = 7,
};

// A short lower-case name for scripts and JSON: "weight", "status",
// "closed", "timeout", "serial-error", "reconnecting", "reconnected", or
// "socket-error".
KOLVAR_API std::string EventName(int16_t code);
// True for a code that is a socket error number, not one of the codes above.
KOLVAR_API bool IsSocketErrorEvent(int16_t code);
// What happened, in words, for a person.
KOLVAR_API std::string EventWords(int16_t code);
// The error number of a socket event code, back in 32 bits.
KOLVAR_API int32_t SocketErrorNumber(int16_t code);
// What a socket error number means and what to check, in words.
KOLVAR_API std::string SocketErrorWords(int32_t number);

}  // namespace kolvar
