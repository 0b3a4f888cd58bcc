// What a page reads as a whole number, the same under de_DE as under C.
#include "pages/whole_number.h"

#include <gtest/gtest.h>

#include "kolvar/error.h"
#include "qt_test_support.h"

namespace kolvar::pages {
namespace {

// Feeds text to ToInt16 and ToInt32 and checks the value or the error number. Digits outside the
// type's range give error 6, while text that is not a whole number gives 13, and the message
// starts with the field name passed in. Running under de_DE shows that "1.000" is not read as a
// grouped thousand.
TEST(WholeNumber, ConvertsDigitsAndRefusesTheRestByNumber) {
  if (!testing::InCommaLocale()) GTEST_SKIP() << "de_DE could not be built";
  struct Case {
    const char* text;
    int64_t value;  // when error is 0
    int32_t error;
  };
  const Case int16_cases[] = {
      {"1", 1, 0},     {" 3 ", 3, 0},       {"+7", 7, 0},
      {"-2", -2, 0},   {"32767", 32767, 0}, {"-32768", -32768, 0},
      {"32768", 0, 6}, {"-32769", 0, 6},    {"99999999999999999999", 0, 6},
      {"", 0, 13},     {"abc", 0, 13},      {"1.5", 0, 13},
      {"1,5", 0, 13},  {"1.000", 0, 13},    {"+-1", 0, 13},
      {"0x10", 0, 13}, {"1 2", 0, 13},
  };
  for (const Case& c : int16_cases) {
    SCOPED_TRACE(c.text);
    if (c.error == 0) {
      EXPECT_EQ(ToInt16(c.text, "Port"), c.value);
    } else {
      try {
        ToInt16(c.text, "Port");
        ADD_FAILURE() << "converted";
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), c.error);
        EXPECT_EQ(std::string(e.what()).rfind("Port: ", 0), 0u) << e.what();
      }
    }
  }
  EXPECT_EQ(ToInt32("10001", "Remote Port"), 10001);
  EXPECT_EQ(ToInt32("2147483647", "Remote Port"), 2147483647);
  // One more than the largest 32-bit value, which the line above still accepts.
  EXPECT_THROW(ToInt32("2147483648", "Remote Port"), Error);
}

}  // namespace
}  // namespace kolvar::pages
