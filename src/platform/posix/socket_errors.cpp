/*
 * Translates failures of POSIX socket calls and of getaddrinfo() into Winsock numbers. Each source
 * has its own switch, because errno and EAI_* are separate numberings whose values must not be
 * mixed. Neither function keeps state, and a code without a case gets the default answer.
 */
#include "platform/posix/socket_errors.h"

#include <netdb.h>

#include <cerrno>

#include "kolvar/error.h"

namespace kolvar {

int32_t WinsockErrorFromErrno(int err) {
  using namespace error_number;
  switch (err) {
    case ECONNREFUSED: return kConnectionRefused;
    case ETIMEDOUT: return kTimedOut;
    case EADDRINUSE: return kAddressInUse;
    case EADDRNOTAVAIL: return kAddressNotAvailable;
    case ENETDOWN: return kNetworkDown;
    case ENETUNREACH: return kNetworkUnreachable;
    case EHOSTUNREACH: return kHostUnreachable;
    case EHOSTDOWN: return kHostDown;
    case ECONNRESET:
    case EPIPE: return kConnectionReset;
    case ECONNABORTED: return kConnectionAborted;
    case ENOTCONN: return kNotConnected;
    case EACCES:
    case EPERM: return kPermissionDenied;
    case EAFNOSUPPORT: return kAddressFamilyNotSupported;
    case ENOBUFS:
    case ENOSPC:
    case ENOMEM: return kNoBufferSpace;
    case EMFILE:
    case ENFILE: return kTooManySockets;
    // An err of 0 lands here too, so the caller must already know that the call failed.
    default: return kInvalidArgument;
  }
}

int32_t WinsockErrorFromResolver(int gai_error) {
  using namespace error_number;
  switch (gai_error) {
    case EAI_AGAIN: return kHostNotFoundTryAgain;
    case EAI_MEMORY: return kNoBufferSpace;
    case EAI_FAMILY: return kAddressFamilyNotSupported;
    default: return kHostNotFound;
  }
}

}  // namespace kolvar
