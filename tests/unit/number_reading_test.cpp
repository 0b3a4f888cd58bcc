#include "protocol/number_reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kolvar/error.h"

namespace kolvar {
namespace {

struct NumberCase {
  const char* text;
  double value;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class NumberReading : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberReading, ReadsTheLeadingNumber) {
  EXPECT_DOUBLE_EQ(ReadNumber(GetParam().text), GetParam().value)
      << "text: \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberReading,
    ::testing::Values(
        NumberCase{"12.34 lb", 12.34}, NumberCase{"  -0.500kg", -0.5},
        NumberCase{"+7", 7}, NumberCase{"1 234 KG", 1234},
        NumberCase{"\t1\n2.5", 12.5}, NumberCase{"- 5", -5},
        NumberCase{"1.5E3", 1500}, NumberCase{"1.5e-2", 0.015},
        NumberCase{"2D2", 200}, NumberCase{"2d+1", 20},
        NumberCase{"3 E 2", 300}, NumberCase{"4e", 4}, NumberCase{"4e+x", 4},
        NumberCase{"1.2.3", 1.2}, NumberCase{".5", 0.5}, NumberCase{"5.", 5},
        NumberCase{"1,234", 1}, NumberCase{"lb 12", 0}, NumberCase{"", 0},
        NumberCase{"   ", 0}, NumberCase{"-", 0}, NumberCase{".", 0},
        NumberCase{"--5", 0}, NumberCase{"12-3", 12}));

TEST(NumberReadingLimits, ANumberBeyondDoubleRangeOverflows) {
  try {
    ReadNumber("1e400");
    FAIL() << "no overflow";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), error_number::kOverflow);
  }
  EXPECT_DOUBLE_EQ(ReadNumber("1e-400"), 0.0);
}

// Whether a number beyond the double range is too large or too small is
// told by where its leading digit stands, not by its exponent alone.
TEST(NumberReadingLimits, OverflowAndUnderflowByTheLeadingDigit) {
  const std::string many(400, '0');
  for (const std::string& huge :
       {"1" + many, "1" + many + "e-50", std::string("-1.5e309"),
        std::string("1e99999999999999999999"), "0.00" + many + "1e800",
        // The largest exponent a 64-bit integer holds, found by the fuzzer,
        // and others at the very end of int64_t's range, where a digit
        // position added to them would wrap round.
        std::string("70") + many + "e9223372036854775807",
        std::string("400D9223372036854775807"),
        std::string("12.5e9223372036854775806")}) {
    EXPECT_THROW(ReadNumber(huge), Error) << huge.substr(0, 40);
  }
  for (const std::string& tiny :
       {"0." + many + "1", "1" + many + "e-800", std::string("1e-400"),
        std::string("1e-99999999999999999999"), std::string("-2e-324"),
        "0." + many + "1e-9223372036854775807",
        std::string("0.0001e-9223372036854775807"),
        std::string("0.5e-9223372036854775808")}) {
    EXPECT_EQ(ReadNumber(tiny), 0.0) << tiny.substr(0, 40);
  }
  EXPECT_TRUE(std::signbit(ReadNumber("-1e-400")));
  EXPECT_DOUBLE_EQ(ReadNumber("1" + many + "e-390"), 1e10);
  EXPECT_DOUBLE_EQ(ReadNumber("+4.9e-324"), 4.9e-324);
}

}  // namespace
}  // namespace kolvar
