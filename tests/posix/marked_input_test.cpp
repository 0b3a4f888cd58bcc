// Bytes from a line with error marking, decoded into data and CommEvent
// codes; a pseudo-terminal cannot make real line errors, so these are the
// byte streams the line discipline produces for them.
#include "platform/posix/marked_input.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace kolvar {
namespace {

using namespace std::string_literals;

// One row gives the raw bytes and the parity setting, then the three results: clean data, codes in
// order, and the start of a mark that the read cut off.
struct Case {
  const char* name;
  std::string bytes;
  bool parity_checked;
  std::string data;
  std::vector<int16_t> events;
  std::string pending;
};

// The literals are split because a hex escape swallows following hex digits and an octal one
// following octal digits. The s suffix keeps embedded zero bytes. In the break row 0xFF 0x00 0x00
// vanishes from the data and yields 1001. After 0xFF 0x00 another byte is dropped as damaged,
// giving 1009 with parity checked and 1004 without.
TEST(MarkedInput, Table) {
  const Case cases[] = {
      {"plain reply", "\n00\r\x03"s, true, "\n00\r\x03"s, {}, ""},
      {"escaped data byte",
       "a\xFF\xFF"s
       "b",
       false,
       "a\xFF"s
       "b",
       {},
       ""},
      {"break",
       "\n0\xFF\0\0"s
       "0"s,
       false,
       "\n00"s,
       {1001},
       ""},
      {"parity error",
       "\n\xFF\0"s
       "7\r"s,
       true,
       "\n\r"s,
       {1009},
       ""},
      {"framing error on a line without parity",
       "x\xFF\0"s
       "y"s,
       false,
       "x"s,
       {1004},
       ""},
      {"several errors, each code once in order",
       "\xFF\0\0"s
       "a\xFF\0"s
       "b\xFF\0\0"s
       "\xFF\0"s
       "c"s,
       true,
       "a"s,
       {1001, 1009},
       ""},
      {"mark cut after 0xFF", "ab\xFF"s, false, "ab"s, {}, "\xFF"s},
      {"mark cut after 0xFF 0x00", "ab\xFF\0"s, true, "ab"s, {}, "\xFF\0"s},
      {"cut mark completed by the next read",
       "\xFF\0"s
       "\0"s
       "z"s,
       false,
       "z"s,
       {1001},
       ""},
      {"0xFF before an ordinary byte is kept",
       "\xFF"s
       "A"s,
       false,
       "\xFF"s
       "A"s,
       {},
       ""},
      {"empty read", ""s, false, ""s, {}, ""},
  };
  for (const Case& c : cases) {
    // Rows share the same expectations, so the name tells which one failed.
    SCOPED_TRACE(c.name);
    const MarkedInput got = DecodeMarkedInput(c.bytes, c.parity_checked);
    EXPECT_EQ(got.data, c.data);
    EXPECT_EQ(got.events, c.events);
    EXPECT_EQ(got.pending, c.pending);
  }
}

}  // namespace
}  // namespace kolvar
