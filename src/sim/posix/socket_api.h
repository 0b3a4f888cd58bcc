// The system headers of the simulator's sockets and waits on POSIX.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
