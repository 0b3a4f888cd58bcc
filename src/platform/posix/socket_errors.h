// The socket's errors in the classic Windows Sockets numbering.
#pragma once

#include <cstdint>

namespace kolvar {

// The number for an errno of a socket call.
int32_t WinsockErrorFromErrno(int err);
// The number for a getaddrinfo() result other than 0.
int32_t WinsockErrorFromResolver(int gai_error);

}  // namespace kolvar
