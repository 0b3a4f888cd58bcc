// The system headers of the simulator's sockets and waits on Windows:
// Winsock 2 has getaddrinfo, WSAPoll and the POLLIN / POLLOUT bits.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
