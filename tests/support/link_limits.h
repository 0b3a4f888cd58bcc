// The POSIX components' buffer sizes, in a file of their own: the socket's
// header brings the resolver's Resolution, which clashes with the public
// scale layer's in a test that sees both.
#pragma once

#include <cstddef>

namespace kolvar::testing {

std::size_t SocketReceiveLimit();
std::size_t SerialBufferSize();

}  // namespace kolvar::testing
