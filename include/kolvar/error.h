// One error vocabulary for the control and its components: a number from a
// closed table below and a text that says what happened. The platform layer
// adds the operating system's detail to the text; errno never leaves it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "kolvar/export.h"

namespace kolvar {

namespace error_number {
// Raised by the control itself.
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kInvalidPropertyValue = 380;
inline constexpr int32_t kPropertyReadOnly = 383;
inline constexpr int32_t kNoSuchMember = 438;
inline constexpr int32_t kNotSupportedByHost = 445;
inline constexpr int32_t kArgumentNotOptional = 449;
inline constexpr int32_t kFileError = 75;

// Raised by the serial-port component.
inline constexpr int32_t kInvalidPortNumber = 8002;
inline constexpr int32_t kPortAlreadyOpen = 8005;
inline constexpr int32_t kPortUnavailable = 8010;
inline constexpr int32_t kPortNotOpen = 8012;
inline constexpr int32_t kCannotSetCommState = 8015;

// Raised by, or reported through the Error event of, the socket component,
// in the Windows Sockets numbering that host applications test for.
inline constexpr int32_t kSocketWrongState = 40006;
inline constexpr int32_t kSocketSuccess = 40017;
inline constexpr int32_t kSocketInvalidOperation = 40020;
inline constexpr int32_t kPermissionDenied = 10013;
inline constexpr int32_t kInvalidArgument = 10022;
inline constexpr int32_t kAddressFamilyNotSupported = 10047;
inline constexpr int32_t kAddressInUse = 10048;
inline constexpr int32_t kAddressNotAvailable = 10049;
inline constexpr int32_t kNetworkDown = 10050;
inline constexpr int32_t kNetworkUnreachable = 10051;
inline constexpr int32_t kConnectionAborted = 10053;
inline constexpr int32_t kConnectionReset = 10054;
inline constexpr int32_t kTooManySockets = 10024;
inline constexpr int32_t kNoBufferSpace = 10055;
inline constexpr int32_t kNotConnected = 10057;
inline constexpr int32_t kTimedOut = 10060;
inline constexpr int32_t kConnectionRefused = 10061;
inline constexpr int32_t kHostDown = 10064;
inline constexpr int32_t kHostUnreachable = 10065;
inline constexpr int32_t kHostNotFound = 11001;
inline constexpr int32_t kHostNotFoundTryAgain = 11002;
}  // namespace error_number

// The standing text of an error number from the table above, or "" when the
// number is not in it.
KOLVAR_API const char* ErrorText(int32_t number);

class KOLVAR_API Error : public std::runtime_error {
 public:
  // The text defaults to the table's text for the number.
  explicit Error(int32_t number);
  Error(int32_t number, const std::string& text);
  int32_t number() const noexcept { return number_; }

 private:
  int32_t number_;
};

// What a link component throws when an operation fails.
class KOLVAR_API ComponentError : public Error {
 public:
  using Error::Error;
};

}  // namespace kolvar
