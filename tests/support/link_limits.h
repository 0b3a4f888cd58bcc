// The POSIX components' buffer sizes, for tests that check the bounds
// without including the components' private headers.
#pragma once

#include <cstddef>

namespace kolvar::testing {

std::size_t SocketReceiveLimit();
std::size_t SerialBufferSize();

}  // namespace kolvar::testing
