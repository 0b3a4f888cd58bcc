// The serial line settings text: what is accepted, what is refused and why.
#include "base/line_settings_text.h"

#include <string>

#include "gtest/gtest.h"

namespace kolvar {
namespace {

// half_stop_bits counts in halves so that 1.5 fits an int: "1" is 2, "1.5" is 3 and "2" is 4.
struct Accepted {
  const char* text;
  int baud;
  char parity;
  int data_bits;
  int half_stop_bits;
};

// The rates 50 and 4000000 are the ends of the accepted range; 49 and 4000001 are refused further
// down. A lower-case parity letter comes back in upper case, so "115200,n,8,1" gives 'N'.
TEST(LineSettings, AcceptedTexts) {
  const Accepted cases[] = {
      {"9600,N,8,1", 9600, 'N', 8, 2},   {"9600,E,7,1", 9600, 'E', 7, 2},
      {"1200,O,7,2", 1200, 'O', 7, 4},   {"115200,n,8,1", 115200, 'N', 8, 2},
      {"50,M,6,2", 50, 'M', 6, 4},       {"4000000,S,8,1", 4000000, 'S', 8, 2},
      {"300,e,5,1.5", 300, 'E', 5, 3},   {"19200,N,5,1", 19200, 'N', 5, 2},
      {"14400,N,8,1", 14400, 'N', 8, 2},  // no termios constant
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    const LineSettingsParse p = ParseLineSettings(c.text);
    // The assertion must come before *p.settings, which may not be read when empty. It also leaves
    // the whole test, so later cases do not run after a failure here.
    ASSERT_TRUE(p.settings.has_value()) << p.problem;
    EXPECT_EQ(*p.settings,
              (LineSettings{c.baud, c.parity, c.data_bits, c.half_stop_bits}));
    EXPECT_EQ(p.problem, "");
  }
}

struct Refused {
  const char* text;
  const char* problem_mentions;
};

// problem_mentions need only occur somewhere in the problem text. The last two cases have fields
// that are valid one by one and fail only as a pair of data bits and stop bits.
TEST(LineSettings, RefusedTextsSayWhy) {
  const Refused cases[] = {
      {"", "fields"},
      {"9600,N,8", "fields"},
      {"9600,N,8,1,1", "fields"},
      {"49,N,8,1", "baud rate \"49\""},
      {"4000001,N,8,1", "baud rate"},
      {"0,N,8,1", "baud rate"},
      {"-9600,N,8,1", "baud rate"},
      {" 9600,N,8,1", "baud rate"},
      {"9600x,N,8,1", "baud rate"},
      {",N,8,1", "baud rate"},
      {"9600,X,8,1", "parity \"X\""},
      {"9600,,8,1", "parity"},
      {"9600,NE,8,1", "parity"},
      {"9600,N,9,1", "data bits \"9\""},
      {"9600,N,4,1", "data bits"},
      {"9600,N,08,1", "data bits"},
      {"9600,N,8,3", "stop bits \"3\""},
      {"9600,N,8,1.0", "stop bits"},
      {"9600,N,8,1.5", "1.5 stop bits need 5 data bits"},
      {"9600,N,5,2", "5 data bits take 1 or 1.5"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    const LineSettingsParse p = ParseLineSettings(c.text);
    EXPECT_FALSE(p.settings.has_value());
    EXPECT_NE(p.problem.find(c.problem_mentions), std::string::npos)
        << p.problem;
  }
}

}  // namespace
}  // namespace kolvar
