// Numbers are read and written the same under a comma-decimal locale: the
// weight decoder and the property file; and property keys are the same.
#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include "kolvar/error.h"
#include "kolvar/property_file.h"
#include "protocol/number_reading.h"
#include "protocol/weight_decoding.h"
#include "support/fake_host.h"
#include "support/kolvar_test_access.h"

namespace kolvar {
namespace {

struct FieldCase {
  const char* field;
  double value;
};

void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << '"' << c.field << '"';
}

class WeightFieldsInCommaLocale
    : public testing::InCommaLocale<::testing::TestWithParam<FieldCase>> {};

TEST_P(WeightFieldsInCommaLocale, ReadWithTheirDecimalPoint) {
  const FieldCase& c = GetParam();
  // Appended, not joined with +: GCC 12 reports a false overlap
  // (-Wrestrict) in that chain at -O3.
  std::string reply = "\n";
  reply.append(c.field).append("\r\n00\r\x03");
  const auto r = ReadWeightReply(reply);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WeightFieldsInCommaLocale,
    ::testing::Values(
        FieldCase{"   12.34 lb", 12.34}, FieldCase{"  -0.500kg", -0.5},
        FieldCase{"  10 lb 4.5 oz", 164.5}, FieldCase{"  -2 lb 3 oz", -29},
        FieldCase{"    8.25 oz", 8.25}, FieldCase{" 1234.5 MM", 1234.5},
        FieldCase{" 1.5E2 kg", 150}, FieldCase{" +2.5D-1 g", 0.25},
        FieldCase{" 1 lb 0.5E1 oz", 21},
        // A comma is never part of a number, here neither.
        FieldCase{" 1,5 kg", 1}));

using NumbersInCommaLocale = testing::CommaLocale;

TEST_F(NumbersInCommaLocale, OverflowStaysAnOverflow) {
  try {
    ReadNumber("1.5e400");
    FAIL() << "no overflow";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), error_number::kOverflow);
  }
  EXPECT_DOUBLE_EQ(ReadNumber("1.5e-400"), 0.0);
}

TEST_F(NumbersInCommaLocale, ASavedWeightLoadsBackTheSame) {
  testing::FakeHost host;
  Kolvar saved(host);
  saved.InitProperties();
  KolvarTestAccess::ReadingOf(saved).SetWt(12.34);
  PropertyFile file;
  saved.WriteProperties(file);
  const std::string text = file.ToText();
  EXPECT_NE(text.find("\nWt Single 12.34\n"), std::string::npos) << text;

  PropertyFile parsed = PropertyFile::Parse(text);
  Kolvar loaded(host);
  loaded.ReadProperties(parsed);
  EXPECT_EQ(loaded.Wt(), 12.34f);
  EXPECT_THROW(PropertyFile::Parse("Wt Single 12,34\n"), Error)
      << "a comma is no decimal point in a property file";
}

// Where bytes above 127 are letters, they are still no part of a key.
using Latin1Locale =
    testing::InCommaLocale<::testing::Test, testing::kLatin1CommaLocale>;

TEST_F(Latin1Locale, KeysAreAsciiOnly) {
  EXPECT_THROW(PropertyFile::Parse("Gr\xf6\xdf"
                                   "e Integer 1\n"),
               Error);
  EXPECT_EQ(PropertyFile::Parse("Wt_2 Single 2.5\n").entries().size(), 1u);
}

}  // namespace
}  // namespace kolvar
