// What an accepted serial line settings text sets in termios.
#include "platform/posix/line_settings.h"

#include <string>

#include "gtest/gtest.h"

namespace kolvar {
namespace {

// Parses each settings text, applies it to a termios structure already filled with unwanted flags,
// and compares the result bit by bit. No device is opened. The table covers what varies with the
// text; the checks after it cover what must hold for every row, such as raw input and no flow
// control.
struct Applied {
  const char* text;
  tcflag_t size;
  tcflag_t parity_bits;  // of PARENB | PARODD | CMSPAR
  bool two_stop;
  speed_t speed;
};

TEST(LineSettings, AppliedToTermios) {
  const Applied cases[] = {
      {"9600,N,8,1", CS8, 0, false, B9600},
      {"9600,E,7,1", CS7, PARENB, false, B9600},
      {"2400,O,7,2", CS7, PARENB | PARODD, true, B2400},
      {"115200,M,6,1", CS6, PARENB | PARODD | CMSPAR, false, B115200},
      {"57600,S,8,2", CS8, PARENB | CMSPAR, true, B57600},
      {"300,N,5,1.5", CS5, 0, true, B300},
  };
  for (const Applied& c : cases) {
    SCOPED_TRACE(c.text);
    termios t{};
    // Leftovers of whatever used the device before must not survive.
    t.c_cflag = CRTSCTS | PARENB | CSTOPB | CS8;
    t.c_iflag = IXON | IGNPAR | ISTRIP | IGNBRK;
    t.c_lflag = ICANON | ECHO;
    // The parse result is dereferenced unchecked, so the table may hold only texts the parser
    // accepts.
    ApplyLineSettings(*ParseLineSettings(c.text).settings, t);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity_bits);
    // Termios has a single stop bit flag, so 1.5 sets it just as 2 does.
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (INPCK | PARMRK), INPCK | PARMRK);
    EXPECT_EQ(t.c_iflag & (IXON | IGNPAR | ISTRIP | IGNBRK | BRKINT), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

}  // namespace
}  // namespace kolvar
