/*
 * Forwards each call to the POSIX function with its result and errno untouched, so retries and
 * short transfers are left to the caller.
 */
#include "platform/posix/system_calls.h"

#include <sys/socket.h>
#include <unistd.h>

namespace kolvar {

ssize_t SystemCalls::Read(int fd, void* buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}

ssize_t SystemCalls::Write(int fd, const void* buffer, std::size_t size) {
  return ::write(fd, buffer, size);
}

ssize_t SystemCalls::Send(int fd, const void* buffer, std::size_t size,
                          int flags) {
  return ::send(fd, buffer, size, flags);
}

ssize_t SystemCalls::Recv(int fd, void* buffer, std::size_t size, int flags) {
  return ::recv(fd, buffer, size, flags);
}

SystemCalls& RealSystemCalls() {
  // Built at the first call, once even when threads race for it.
  static SystemCalls calls;
  return calls;
}

}  // namespace kolvar
