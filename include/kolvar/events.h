// The codes that ScaleCommEvent holds when OnScaleComm is raised, and words
// for them and for the error numbers that links report.
#pragma once

#include <cstdint>
#include <string>

#include "kolvar/export.h"

namespace kolvar {

// Any other code is the number of a socket error, in the Windows Sockets
// numbering, as it arrives in 16 bits: 10061 a refused connection, 10054 a
// reset; 40006 and up arrive negative (see SocketErrorNumber).
enum ScaleCommEventCode : int16_t {
  kEventWeight = 1,        // a weight was decoded (WtNotification)
  kEventStatus = 2,        // a status was decoded (StatusNotification)
  kEventLinkClosed = 3,    // closed after the third failed reply in a row
  kEventReplyTimeout = 4,  // no complete reply within 3 seconds
  kEventSerialError = 5,   // a break, framing or parity error or overrun
  kEventSettled = 8,       // the weight settled (SettleCount, SettleTime)
};

// A short lower-case name for scripts and JSON: "weight", "status",
// "closed", "timeout", "serial-error", "settled", or "socket-error".
KOLVAR_API std::string EventName(int16_t code);
// What happened, in words, for a person.
KOLVAR_API std::string EventWords(int16_t code);
// The error number of a socket event code, back in 32 bits.
KOLVAR_API int32_t SocketErrorNumber(int16_t code);
// What a socket error number means and what to check, in words.
KOLVAR_API std::string SocketErrorWords(int32_t number);

}  // namespace kolvar
