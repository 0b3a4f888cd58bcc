/*
 * The checks touch no socket: they compare the arguments they are given and either return or throw
 * a ComponentError. WrongSocketState only builds its error, so the caller has to throw it.
 */
#include "platform/common/socket_rules.h"

#include "kolvar/socket.h"

namespace kolvar {

ComponentError WrongSocketState(const std::string& operation, int16_t state,
                                const std::string& needed) {
  return ComponentError(error_number::kSocketInvalidOperation,
                        operation + " needs " + needed +
                            "; the socket's state is " + std::to_string(state) +
                            " (close it first)");
}

// Both bounds are inclusive: with lowest 0 the port 0 passes, with lowest 1 it is refused, and
// 65535 passes in both cases.
void CheckPortNumber(const char* name, int32_t port, int32_t lowest) {
  if (port < lowest || port > 65535) {
    throw ComponentError(error_number::kInvalidPropertyValue,
                         std::string(name) + " " + std::to_string(port) +
                             " is not a port number (" +
                             std::to_string(lowest) + " to 65535)");
  }
}

// The host is tested first, so when host and port are both unset the error names RemoteHost.
void CheckConnectTarget(const std::string& remote_host, int32_t remote_port) {
  if (remote_host.empty()) {
    throw ComponentError(error_number::kAddressNotAvailable,
                         "Connect needs RemoteHost: set the scale's host name "
                         "or address");
  }
  if (remote_port < 1 || remote_port > 65535) {
    throw ComponentError(error_number::kAddressNotAvailable,
                         "Connect needs RemotePort between 1 and 65535, not " +
                             std::to_string(remote_port));
  }
}

void CheckCanSend(int16_t state) {
  if (state != Socket::kConnected) {
    throw ComponentError(error_number::kSocketWrongState,
                         "SendData needs a connected socket; its state is " +
                             std::to_string(state));
  }
}

}  // namespace kolvar
