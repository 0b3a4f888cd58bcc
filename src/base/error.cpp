/*
 * Turns error numbers into English text and builds the exceptions that carry both. The table is a
 * single switch from number to string literal. An Error made from a number alone takes its message
 * from that table, while one made with a text keeps the caller's wording beside the number. The
 * socket wording in events.cpp falls back on the same table.
 */
#include "kolvar/error.h"

namespace kolvar {

// The result is never null and points to a string literal, so it stays valid for the whole run and
// must not be freed. A number without a case gives "", which callers can test for:
// SocketErrorWords does so to supply its own phrase.
const char* ErrorText(int32_t number) {
  using namespace error_number;
  switch (number) {
    case kOverflow: return "Overflow";
    case kTypeMismatch: return "Type mismatch";
    case kFileError: return "Property file error";
    case kInvalidPropertyValue: return "Invalid property value";
    case kPropertyReadOnly: return "Property is read-only";
    case kNoSuchMember: return "Object doesn't support this property or method";
    case kNotSupportedByHost: return "Object doesn't support this action";
    case kArgumentNotOptional: return "Argument not optional";
    case kInvalidPortNumber: return "Invalid port number";
    case kPortAlreadyOpen: return "Port already open";
    case kPortUnavailable: return "The device is not available";
    case kPortNotOpen: return "The device is not open";
    case kCannotSetCommState: return "Could not set the line settings";
    case kSocketWrongState:
      return "Wrong protocol or connection state for the requested transaction "
             "or request";
    case kSocketSuccess: return "Successful";
    case kSocketInvalidOperation: return "Invalid operation at current state";
    case kPermissionDenied: return "Permission denied";
    case kInvalidArgument: return "Invalid argument";
    case kAddressFamilyNotSupported: return "Address family not supported";
    case kTooManySockets: return "Too many open sockets";
    case kHostDown: return "The host is down";
    case kAddressInUse: return "Address in use";
    case kAddressNotAvailable:
      return "Address not available from the local machine";
    case kNetworkDown: return "Network is down";
    case kNetworkUnreachable: return "Network is unreachable";
    case kConnectionAborted:
      return "Connection is aborted due to timeout or other failure";
    case kConnectionReset: return "The connection is reset by remote side";
    case kNoBufferSpace: return "No buffer space is available";
    case kNotConnected: return "Socket is not connected";
    case kTimedOut: return "Attempt to connect timed out";
    case kConnectionRefused: return "Connection is forcefully rejected";
    case kHostUnreachable: return "No route to host";
    case kHostNotFound: return "Authoritative answer: Host not found";
    case kHostNotFoundTryAgain:
      return "Non-authoritative answer: Host not found";
    // Must stay an empty string: a null here would be undefined behaviour in the std::string that
    // the constructor below builds from it.
    default: return "";
  }
}

// For a number that is not in the table, what() is empty and only number() tells the errors apart.
Error::Error(int32_t number) : Error(number, ErrorText(number)) {}

// The base class copies the text, so the caller's string may go away afterwards. Result::value()
// comes this way to throw a failure's own reason.
Error::Error(int32_t number, const std::string& text)
    : std::runtime_error(text), number_(number) {}

}  // namespace kolvar
