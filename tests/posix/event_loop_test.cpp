// The POSIX host beyond what every platform's loop does (that is the
// contract suite's, tests/contract): its port numbers' device paths.
#include "gtest/gtest.h"
#include "kolvar/posix_host.h"

namespace kolvar {
namespace {

TEST(PosixLoop, PortNumbersMapToDevicePaths) {
  PosixHost host;
  EXPECT_EQ(host.SerialPortPath(1), "/dev/ttyS0");
  EXPECT_EQ(host.SerialPortPath(4), "/dev/ttyS3");
  host.MapSerialPort(1, "/dev/serial/by-id/usb-scale");
  EXPECT_EQ(host.SerialPortPath(1), "/dev/serial/by-id/usb-scale");
  EXPECT_EQ(host.SerialPortPath(2), "/dev/ttyS1");
}

}  // namespace
}  // namespace kolvar
