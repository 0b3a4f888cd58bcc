/*
 * Answers the same two size queries from the Windows socket and serial port classes.
 */
#include "support/link_limits.h"

#include "platform/win/serial_port.h"
#include "platform/win/socket.h"

namespace kolvar::testing {

std::size_t SocketReceiveLimit() { return WinSocket::kReceiveLimit; }
std::size_t SerialBufferSize() { return WinSerialPort::kBufferSize; }

}  // namespace kolvar::testing
