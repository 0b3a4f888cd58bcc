// What the components report when the system refuses: the serial port's
// open errors with their advice, and the socket's error numbers.
#include <netdb.h>

#include <cerrno>
#include <string>

#include "gtest/gtest.h"
#include "kolvar/error.h"
#include "platform/posix/serial_open_error.h"
#include "platform/posix/socket_errors.h"

namespace kolvar {
namespace {

// Feeds system error codes straight into the mapping functions, so no real device or socket has to
// fail. Each serial row goes through SerialOpenError, and the resulting error is checked for its
// number and for parts of its text. The socket rows check plain number-to-number translation, for
// errno values and then for resolver codes.
struct OpenCase {
  int err;
  // Empty when there is no group to name. For EACCES, "dialout" must yield the usermod advice,
  // while an empty group must still yield the general read and write advice.
  const char* group;
  int32_t number;
  // Each entry must occur somewhere in what(); order and surrounding wording are left free.
  std::vector<std::string> mentions;
};

TEST(SerialOpenError, NumberAndAdvice) {
  const OpenCase cases[] = {
      {ENOENT,
       "",
       error_number::kInvalidPortNumber,
       {"serial port 2 (/dev/ttyUSB1)", "No such file", "connected"}},
      {EACCES,
       "dialout",
       error_number::kPortUnavailable,
       {"/dev/ttyUSB1", "Permission denied", "group 'dialout'",
        "usermod -aG dialout"}},
      {EACCES,
       "",
       error_number::kPortUnavailable,
       {"Permission denied", "read and write access"}},
      {EBUSY,
       "",
       error_number::kPortAlreadyOpen,
       {"/dev/ttyUSB1", "in use by another program"}},
      {EWOULDBLOCK, "", error_number::kPortAlreadyOpen, {"in use"}},
      {EIO,
       "",
       error_number::kPortUnavailable,
       {"Input/output error", "not available"}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.err);
    const ComponentError e = SerialOpenError(2, "/dev/ttyUSB1", c.err, c.group);
    EXPECT_EQ(e.number(), c.number);
    for (const std::string& m : c.mentions) {
      EXPECT_NE(std::string(e.what()).find(m), std::string::npos)
          << e.what() << " lacks " << m;
    }
  }
}

TEST(SocketErrors, ErrnoToWindowsSocketsNumbers) {
  // The mapping is not one to one: ECONNRESET and EPIPE both give 10054, and ENOBUFS and ENOSPC
  // both give 10055.
  const std::pair<int, int32_t> cases[] = {
      {ECONNREFUSED, 10061},  {ETIMEDOUT, 10060},   {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049}, {ENETUNREACH, 10051}, {EHOSTUNREACH, 10065},
      {ECONNRESET, 10054},    {EPIPE, 10054},       {ECONNABORTED, 10053},
      {ENOTCONN, 10057},      {EACCES, 10013},      {ENOBUFS, 10055},
      {ENETDOWN, 10050},      {EINVAL, 10022},      {EHOSTDOWN, 10064},
      {EMFILE, 10024},        {ENOSPC, 10055},
  };
  for (const auto& [err, number] : cases) {
    EXPECT_EQ(WinsockErrorFromErrno(err), number) << err;
  }
  // EAI_ codes are numbered separately from errno, so they need a function of their own.
  EXPECT_EQ(WinsockErrorFromResolver(EAI_NONAME), 11001);
  EXPECT_EQ(WinsockErrorFromResolver(EAI_AGAIN), 11002);
}

}  // namespace
}  // namespace kolvar
