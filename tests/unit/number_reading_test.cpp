#include "protocol/number_reading.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kolvar
