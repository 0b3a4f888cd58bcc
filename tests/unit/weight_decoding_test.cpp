/*
 * Checks how a scale's reply turns into a weight's text, units and value. Most cases hand a framed
 * reply straight to ReadWeightReply and compare the reading it returns, or the overflow error it
 * throws. The last test goes through a control instead, where DecodeWeight passes the result on to
 * the property setters, and checks the order in which the host hears of the changes.
 */
#include "protocol/weight_decoding.h"

#include <gtest/gtest.h>

#include "kolvar/error.h"
#include "support/fake_host.h"
#include "support/kolvar_test_access.h"

namespace kolvar {
namespace {

const std::string kSt = "00";
// Frames a weight field as a full reply: Weight("5 mm") gives "\n5 mm\r\n00\r\x03".
std::string Weight(const std::string& field) {
  return "\n" + field + "\r\n" + kSt + "\r\x03";
}

struct WeightCase {
  std::string reply;
  std::string text;
  KV_UOM_ENUM units;
  double value;
};

void PrintTo(const WeightCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class WeightExamples : public ::testing::TestWithParam<WeightCase> {};

TEST_P(WeightExamples, DecodeAsWorkedOut) {
  const WeightCase& c = GetParam();
  const auto reading = ReadWeightReply(c.reply);
  // A reply without a reading is compared as a default one: empty text, no units, 0.
  const WeightReading r = reading.value_or(WeightReading{});
  EXPECT_EQ(r.text, c.text);
  EXPECT_EQ(r.units, c.units);
  // Compared in single precision, so the last digits of the double do not matter.
  EXPECT_FLOAT_EQ(static_cast<float>(r.value), static_cast<float>(c.value));
}

// Pounds and ounces are given in ounces: 10 lb 4.5 oz is 10 * 16 + 4.5 = 164.5. The sign belongs
// to the pounds alone, so -2 lb 3 oz is -32 + 3 = -29. "1 OZ 2 LB" counts its leading 1 as pounds
// and gives 16. Blanks inside a number are skipped, so "1 234" is 1234, and a field without digits
// gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, WeightExamples,
    ::testing::Values(
        WeightCase{Weight("   12.34 lb"), "   12.34 lb", kvPounds, 12.34},
        WeightCase{Weight("  -0.500kg"), "  -0.500kg", kvKilograms, -0.5},
        WeightCase{Weight("   250 g"), "   250 g", kvGrams, 250},
        WeightCase{Weight("  10 lb 4.5 oz"), "  10 lb 4.5 oz", kvPoundsOunces,
                   164.5},
        WeightCase{Weight("  -2 lb 3 oz"), "  -2 lb 3 oz", kvPoundsOunces, -29},
        WeightCase{Weight("    8.25 oz"), "    8.25 oz", kvOunces, 8.25},
        WeightCase{Weight(" 1234.5 MM"), " 1234.5 MM", kvMetro, 1234.5},
        WeightCase{Weight("   12.34"), "   12.34", kvNotAvailable, 12.34},
        WeightCase{Weight("  1 234 KG"), "  1 234 KG", kvKilograms, 1234},
        WeightCase{"\n" + kSt + "\r\x03", "", kvNotAvailable, 0},
        WeightCase{"X\n12 lb\r\n" + kSt + "\r\x03", "", kvNotAvailable, 0},
        // Markers ignore case and keep their order: kg before g, g before MM.
        WeightCase{Weight("5 Lb"), "5 Lb", kvPounds, 5},
        WeightCase{Weight("5 mm"), "5 mm", kvMetro, 5},
        WeightCase{Weight("5 gMM"), "5 gMM", kvGrams, 5},
        WeightCase{Weight("1 OZ 2 LB"), "1 OZ 2 LB", kvPoundsOunces, 16},
        WeightCase{Weight("lb"), "lb", kvPounds, 0},
        WeightCase{"", "", kvNotAvailable, 0}));

TEST(WeightDecoding, AFieldBeyondSixteenBitPositionsDecodes) {
  // 40000 blanks put the number and its unit past 32767, the largest signed 16-bit position.
  const std::string field = std::string(40000, ' ') + "7.5 kg";
  const auto r = ReadWeightReply(Weight(field));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, field);
  EXPECT_EQ(r->units, kvKilograms);
  EXPECT_DOUBLE_EQ(r->value, 7.5);
}

// 1e39 fits a double but not a float, whose largest value is about 3.4e38.
TEST(WeightDecoding, OuncesBeyondSingleRangeOverflow) {
  EXPECT_THROW(ReadWeightReply(Weight("1 lb 1e39 oz")), Error);
}

// Numbers too large to hold overflow (Error 6) instead of yielding a weight;
// so do finite pounds whose ounces are beyond the double range.
class OverflowingFields : public ::testing::TestWithParam<std::string> {};

TEST_P(OverflowingFields, RaiseOverflow) {
  try {
    const auto r = ReadWeightReply(Weight(GetParam()));
    // Reached only if nothing was thrown; the value then goes into the message.
    FAIL() << "no overflow; value " << (r ? r->value : 0);
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), error_number::kOverflow);
  }
}

// 1.5e308 still fits a double, but times 16 it is 2.4e309, above the limit of about 1.8e308. 1e400
// is already too large as written.
INSTANTIATE_TEST_SUITE_P(Cases, OverflowingFields,
                         ::testing::Values(" 1.5e308 lb 0 oz",
                                           " -1.5e308 lb 0 oz",
                                           " 1e308 lb -1 oz", "1 lb 1e39 oz",
                                           " 1e400 kg", " -1e400 lb 0 oz"));

// Through the control: every call sets all three properties again, through
// the setters, and a weight beyond single range leaves Wt at 0.
TEST(DecodeWeight, SetsEveryPropertyThroughItsSetter) {
  testing::FakeHost host;
  Kolvar k(host);
  k.InitProperties();
  KolvarTestAccess::ReadingOf(k).DecodeWeight(Weight("  -0.500kg"));
  // The first three changes are the reset, which comes before decoding; the other three set the
  // result, with Wt last.
  EXPECT_EQ(host.property_changes,
            (std::vector<std::string>{"Wt", "WtString", "WtUnits", "WtString",
                                      "WtUnits", "Wt"}));
  EXPECT_FLOAT_EQ(k.Wt(), -0.5f);
  EXPECT_EQ(k.WtString(), "  -0.500kg");
  EXPECT_EQ(k.WtUnits(), kvKilograms);

  // 1e300 fits the double of the reading but not the float of Wt. The units are set before Wt, so
  // they already say pounds while Wt keeps the 0 of the reset.
  KolvarTestAccess::ReadingOf(k).DecodeWeight(Weight("1e300 lb"));
  EXPECT_EQ(k.Wt(), 0.0f);
  EXPECT_EQ(k.WtUnits(), kvPounds);

  // Starts a new list, in which a reply that can't be read shows the reset alone.
  host.property_changes.clear();
  KolvarTestAccess::ReadingOf(k).DecodeWeight("X");
  EXPECT_EQ(host.property_changes,
            (std::vector<std::string>{"Wt", "WtString", "WtUnits"}));
  EXPECT_EQ(k.WtString(), "");
}

}  // namespace
}  // namespace kolvar
