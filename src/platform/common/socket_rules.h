// What the socket component refuses, and in which words, on every
// platform: the classic component's numbers for an operation in the wrong
// state, a port out of range, a connect with nowhere to go.
#pragma once

#include <cstdint>
#include <string>

#include "kolvar/error.h"

namespace kolvar {

// A listener that cannot take a waiting connection (out of descriptors or
// memory) looks again after this long, not on every pass of the loop.
inline constexpr double kAcceptRetrySeconds = 0.1;

// operation needs the socket in another state ("a closed socket").
ComponentError WrongSocketState(const std::string& operation, int16_t state,
                                const std::string& needed);

// Throws unless port is a TCP port number from lowest to 65535; name is
// the property ("LocalPort").
void CheckPortNumber(const char* name, int32_t port, int32_t lowest);

// Throws unless Connect has a host and a port to go to.
void CheckConnectTarget(const std::string& remote_host, int32_t remote_port);

// Throws unless SendData may send in this state.
void CheckCanSend(int16_t state);

}  // namespace kolvar
