// The system calls through which the serial port and the socket move their
// bytes, behind an interface, so that a test can make them fail or fall
// short (EINTR, EAGAIN, a short read or write, ENOSPC) exactly when it
// wants; a component given none uses the real calls.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kolvar {

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  // Each does what the call of its name does, errno included.
  virtual ssize_t Read(int fd, void* buffer, std::size_t size);
  virtual ssize_t Write(int fd, const void* buffer, std::size_t size);
  virtual ssize_t Send(int fd, const void* buffer, std::size_t size, int flags);
  virtual ssize_t Recv(int fd, void* buffer, std::size_t size, int flags);
};

// The real calls, shared by every component.
SystemCalls& RealSystemCalls();

}  // namespace kolvar
