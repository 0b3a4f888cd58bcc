/*
 * Turns class constants from the POSIX headers into functions that tests can link against.
 */
#include "support/link_limits.h"

#include "platform/posix/serial_port.h"
#include "platform/posix/socket.h"

namespace kolvar::testing {

std::size_t SocketReceiveLimit() { return PosixSocket::kReceiveLimit; }
std::size_t SerialBufferSize() { return PosixSerialPort::kBufferSize; }

}  // namespace kolvar::testing
