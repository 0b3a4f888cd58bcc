// Every reply of the model, through the control's decoders, states exactly
// what the model holds.
#include <gtest/gtest.h>

#include <string>

#include "decode.h"
#include "protocol/framing.h"
#include "sim/scale_model.h"

namespace kolvar::sim {
namespace {

using testing::ExpectStatusMatches;
using testing::ExpectWeightMatches;
using namespace std::chrono_literals;

// Runs ScaleModel's replies through the control's own decoders and compares them with the model's
// snapshot, for combinations of units, command and load. Time is an argument to the model, so the
// tests step it forward by hand and never sleep. Further tests pin the exact bytes of replies, the
// layout of weight fields and the extra decimal of the high-resolution reading.
constexpr Units kAllUnits[] = {Units::kPounds, Units::kKilograms, Units::kGrams,
                               Units::kOunces, Units::kPoundsOunces};

struct LoadCase {
  const char* name;
  double zero_with_kg;  // on the platter when zeroed
  double tare_with_kg;  // on the platter when tared; 0 for none
  double load_kg;       // on the platter when read
};

// Gross, net, negative net, high range, near zero, out of capacity.
constexpr LoadCase kLoads[] = {
    {"gross", 0, 0, 12.3456},
    {"net", 0, 2.5, 7.125},
    {"negative_net", 0, 4.75, 1.3},
    {"high_range", 0, 0, 98.7654},
    {"zeroed_off_zero", 1.0, 0, 1.0004},
    {"over_capacity", 0, 0, 170},
    {"under_capacity", 2.0, 0, 0},
};

struct Case {
  Units units;
  char command;
  LoadCase load;
};

// GoogleTest allows only letters, digits and underscores in these names, so the hyphen of "lb-oz"
// has to go. A result looks like lb_oz_W_gross.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string units(UnitsName(info.param.units));
  if (units == "lb-oz") units = "lb_oz";
  return units + "_" + info.param.command + "_" + info.param.load.name;
}

// Five units, seven commands and seven loads make 245 cases. Z, T and U are included because they
// too are answered with a status line.
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Units u : kAllUnits) {
    for (const char c : {'W', 'H', 'M', 'S', 'Z', 'T', 'U'}) {
      for (const LoadCase& l : kLoads) cases.push_back({u, c, l});
    }
  }
  return cases;
}

class ReplyDecoding : public ::testing::TestWithParam<Case> {
 protected:
  // A scale in the case's units and load state, settled at `now`.
  Seconds Prepare(ScaleModel& m) {
    const Case& c = GetParam();
    // The time here is simulated. Units are stepped with 'U' until the model reports the wanted
    // ones, and each load is then given ten seconds to settle before the next command.
    Seconds t{0};
    while (m.Snapshot(t).units != c.units) m.Answer('U', t);
    m.PlaceLoad(c.load.zero_with_kg, t);
    t += 10s;
    // Zeroing happens with zero_with_kg still on the platter. In the under_capacity case 2 kg is
    // zeroed and then taken off, which leaves the scale at -2 kg.
    m.Answer('Z', t);
    // Taring is skipped for 0 so that those cases stay in gross mode. With a tare, negative_net
    // reads 1.3 - 4.75 = -3.45 kg.
    if (c.load.tare_with_kg > 0) {
      m.PlaceLoad(c.load.tare_with_kg, t);
      t += 10s;
      m.Answer('T', t);
    }
    m.PlaceLoad(c.load.load_kg, t);
    return t + 10s;
  }
};

TEST_P(ReplyDecoding, ReplyStatesWhatTheModelHolds) {
  const Case& c = GetParam();
  ScaleModel m;
  const Seconds now = Prepare(m);
  const std::string reply = m.Answer(c.command, now);
  // Taken after the answer, because Z, T and U change the model and their reply must describe the
  // new state.
  const ScaleSnapshot after = m.Snapshot(now);

  // This must stop the test on a short reply, since the substr below would throw if the reply had
  // fewer than two bytes.
  ASSERT_GE(reply.size(), 3u);
  EXPECT_EQ(reply.front(), tqs::kLf);
  EXPECT_EQ(reply.substr(reply.size() - 2), tqs::kTerminator);
  EXPECT_EQ(reply.find('?'), std::string::npos);
  ExpectStatusMatches(reply, after);
  if (c.command == 'W' || c.command == 'H' || c.command == 'M') {
    ExpectWeightMatches(reply, c.command, after);
  } else {
    // A status reply is one line: LF, the three bytes, CR ETX.
    EXPECT_EQ(reply.size(), 6u);
    // A status reply still decodes to a value, but one without a weight line.
    EXPECT_FALSE(ReadWeightReply(reply)->has_line);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCommandAndUnits, ReplyDecoding,
                         ::testing::ValuesIn(AllCases()), CaseName);

TEST(ReplyFraming, ExactBytesOfAnEmptyScale) {
  ScaleModel m(ScaleConfig{.units = Units::kKilograms});
  // The four replies end in the same status bytes; only the weight line differs, and 'S' has none.
  EXPECT_EQ(m.Answer('W', 0s), "\n   0.000 kg\r\nB@@\r\x03");
  EXPECT_EQ(m.Answer('H', 0s), "\n  0.0000 kg\r\nB@@\r\x03");
  EXPECT_EQ(m.Answer('M', 0s), "\n     0.0 MM\r\nB@@\r\x03");
  EXPECT_EQ(m.Answer('S', 0s), "\nB@@\r\x03");
}

TEST(ReplyFraming, UnknownCommandsAreAnsweredWithQuestionMark) {
  ScaleModel m;
  // Lower-case 'w' is unknown although 'W' is a command, so case matters.
  for (const char c : {'X', 'w', '?', '\0'}) {
    EXPECT_EQ(m.Answer(c, 0s), "\n?\r\x03") << int{c};
  }
}

struct FieldCase {
  double value;
  Units units;
  int decimals;
  const char* field;
};

class WeightFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(WeightFields, ReadAsShownAndDecodeBack) {
  const FieldCase& c = GetParam();
  const std::string field = FormatWeightField(c.value, c.units, c.decimals);
  EXPECT_EQ(field, c.field);
  // The bare field is wrapped as a full reply, with a leading LF, a status line and the
  // terminator, because the decoder reads replies and not fields.
  const auto r = ReadWeightReply("\n" + field + "\r\n@@@\r\x03");
  ASSERT_TRUE(r);
  // Compared with the rounded value, since the field has already lost the rest: 250.4 g is written
  // as 250.
  EXPECT_NEAR(r->value, RoundToPlaces(c.value, c.decimals), 1e-6);
}

// Pounds-ounces values are given in ounces: 164.5 is 10 lb and 4.5 oz. Rounding comes before the
// split, so 15.96 becomes 16.0 and carries to 1 lb 0.0 oz. A negative value puts the sign on both
// parts, even on -0 lb, but -0.0004 kg rounds to zero and loses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WeightFields,
    ::testing::Values(
        FieldCase{12.34, Units::kPounds, 2, "   12.34 lb"},
        FieldCase{-0.5, Units::kKilograms, 3, "  -0.500 kg"},
        FieldCase{-0.0004, Units::kKilograms, 3, "   0.000 kg"},
        FieldCase{250.4, Units::kGrams, 0, "     250 g"},
        FieldCase{164.5, Units::kPoundsOunces, 1, "  10 lb 4.5 oz"},
        FieldCase{-35, Units::kPoundsOunces, 1, "  -2 lb -3.0 oz"},
        FieldCase{15.96, Units::kPoundsOunces, 1, "   1 lb 0.0 oz"},
        FieldCase{-0.5, Units::kPoundsOunces, 2, "  -0 lb -0.50 oz"},
        FieldCase{8.25, Units::kOunces, 2, "    8.25 oz"}));

TEST(WeightFields, HighResolutionHasOneMoreDecimalPlace) {
  for (const Units u : kAllUnits) {
    ScaleModel m(ScaleConfig{.settle_time = 0s, .units = u});
    m.PlaceLoad(3.21, 0s);
    const std::string w = ReadWeightReply(m.Answer('W', 0s))->text;
    const std::string h = ReadWeightReply(m.Answer('H', 0s))->text;
    // Counts the characters between the last point and the next space, so "12.34 lb" gives 2.
    // Searching from the end finds the point of the ounces in a pounds-ounces text, and a text
    // without a point counts as 0.
    const auto places = [](const std::string& t) {
      const auto point = t.rfind('.');
      if (point == std::string::npos) return 0;
      return static_cast<int>(t.find(' ', point) - point - 1);
    };
    EXPECT_EQ(places(h), places(w) + 1) << w << " / " << h;
  }
}

}  // namespace
}  // namespace kolvar::sim
