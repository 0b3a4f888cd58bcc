/*
 * Puts the 16-bit event code into words, as a short name for programs and a sentence for people.
 * One number space holds both the control's own events and socket errors, so a code that matches
 * no event is treated as a socket error. Such a code is first widened back to the full error
 * number, then looked up among the hints here, and last in the general table of ErrorText.
 */
#include "kolvar/events.h"

#include "kolvar/error.h"

namespace kolvar {

// Undoes the wrap of numbers above 32767 in a signed 16-bit value: 40000 arrives as -25536, and
// -25536 + 65536 gives 40000 again. Codes from 0 up pass unchanged.
int32_t SocketErrorNumber(int16_t code) {
  return code < 0 ? static_cast<int32_t>(code) + 65536 : code;
}

// Expects the full number, as SocketErrorNumber returns it, not the raw 16-bit code. The cases
// here are those with a hint or plainer wording than ErrorText has.
std::string SocketErrorWords(int32_t number) {
  using namespace error_number;
  switch (number) {
    case kConnectionRefused:
      return "connection refused: nothing accepts connections on that port "
             "(is the scale's network module on, and is the port right?)";
    case kTimedOut:
      return "timed out: the host did not answer (check the address, the "
             "network and any firewall)";
    case kHostNotFound:
      return "host not found: the name does not resolve (check its spelling, "
             "or give the address)";
    case kHostNotFoundTryAgain:
      return "host not found for now: the name service did not answer (try "
             "again, or give the address)";
    case kHostUnreachable: return "no route to that host";
    case kNetworkUnreachable: return "the network is unreachable";
    case kNetworkDown: return "the network is down";
    case kConnectionReset: return "the scale reset the connection";
    case kConnectionAborted: return "the connection was aborted";
    case kNotConnected: return "the socket is not connected";
    case kAddressInUse:
      return "address in use: another program listens on that port";
    case kAddressNotAvailable:
      return "the address is not available on this machine";
    case kPermissionDenied:
      return "permission denied (ports below 1024 need privileges)";
    case kAddressFamilyNotSupported:
      return "that address family is not supported here";
    case kNoBufferSpace: return "out of buffers or descriptors";
    // Leaves the switch for the general table, which still has words for numbers such as
    // kTooManySockets and kHostDown.
    default: break;
  }
  const std::string text = ErrorText(number);
  return text.empty() ? "unknown socket error" : text;
}

// Treats everything from kEventWeight to kEventSettled as the control's own. A new event numbered
// outside those two ends would be taken for a socket error unless this test changes too, and it
// also needs a case in both switches below.
bool IsSocketErrorEvent(int16_t code) {
  return code < kEventWeight || code > kEventSettled;
}

std::string EventName(int16_t code) {
  switch (code) {
    case kEventWeight: return "weight";
    case kEventStatus: return "status";
    case kEventLinkClosed: return "closed";
    case kEventReplyTimeout: return "timeout";
    case kEventSerialError: return "serial-error";
    case kEventReconnecting: return "reconnecting";
    case kEventReconnected: return "reconnected";
    case kEventSettled: return "settled";
    // The name drops the number, so all socket errors share it; EventWords gives the number.
    default: return "socket-error";
  }
}

std::string EventWords(int16_t code) {
  switch (code) {
    case kEventWeight: return "a weight arrived";
    case kEventStatus: return "a status arrived";
    case kEventLinkClosed:
      return "the link was closed (three failed replies in a row, or the "
             "device or the connection was lost)";
    case kEventReplyTimeout: return "the scale did not answer within 3 seconds";
    case kEventSerialError:
      return "serial line error (a break, a framing or parity error or an "
             "overrun: check the line settings and the cable), or the device "
             "was removed";
    case kEventReconnecting:
      return "the link is down; the control will open it again (after 1 s, "
             "then waiting longer each time, up to 30 s)";
    case kEventReconnected:
      return "the link is open again and the scale answered";
    case kEventSettled: return "the weight settled";
    default: {
      // Has to come before the lookup, because the cases in SocketErrorWords compare full numbers
      // and a negative code would miss them.
      const int32_t number = SocketErrorNumber(code);
      return "socket error " + std::to_string(number) + ": " +
             SocketErrorWords(number);
    }
  }
}

}  // namespace kolvar
