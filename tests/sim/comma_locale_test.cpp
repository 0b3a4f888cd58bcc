// The simulator's weight fields under a comma-decimal locale: a '.' as
// every TQS scale sends it.
#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include "sim/weight_format.h"

namespace kolvar::sim {
namespace {

using WeightFieldsInCommaLocale = kolvar::testing::CommaLocale;

TEST_F(WeightFieldsInCommaLocale, KeepTheirPoint) {
  struct Case {
    double value;
    Units units;
    int decimals;
    const char* field;
  };
  const Case cases[] = {
      {5.5115565, Units::kPounds, 2, "    5.51 lb"},
      {-0.5, Units::kKilograms, 3, "  -0.500 kg"},
      {88.1849, Units::kOunces, 1, "    88.2 oz"},
      {88.1849, Units::kPoundsOunces, 1, "   5 lb 8.2 oz"},
      {-35.0, Units::kPoundsOunces, 2, "  -2 lb -3.00 oz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatWeightField(c.value, c.units, c.decimals), c.field);
  }
  EXPECT_EQ(FormatMetroField(1234.5), "  1234.5 MM");
}

}  // namespace
}  // namespace kolvar::sim
