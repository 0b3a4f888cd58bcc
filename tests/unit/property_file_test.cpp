/*
 * Checks that properties survive the trip from WriteProperty through ToText and back through
 * Parse, and that text Parse cannot accept is reported in a usable way. Good values are compared
 * entry by entry after the round trip. Bad lines are fed one at a time through a parameterised
 * suite, which looks for a piece of the Error text holding the place, the key or the fault. The
 * remaining tests cover a byte order mark, very long input and a repeated key behind 50000 others.
 */
#include "kolvar/property_file.h"

#include <gtest/gtest.h>

#include "kolvar/error.h"

namespace kolvar {
namespace {

TEST(PropertyFileText, EveryTypeAndEveryByteRoundTrips) {
  std::string all_bytes;
  // The counter is an int because a char cannot hold 256, so a char counter would not end the
  // loop.
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  PropertyFile file;
  file.WriteProperty("B", true, false);
  file.WriteProperty("I", int16_t{-32768}, int16_t{0});
  file.WriteProperty("L", int32_t{2147483647}, int32_t{0});
  file.WriteProperty("F", 12.34f, 0.0f);
  // The text holds a zero byte, a line feed, a quote and a backslash, so it comes back whole only
  // if nothing in it ends the line or the quoted value early.
  file.WriteProperty("S", all_bytes, std::string());
  file.WriteProperty("Q", std::string("say \"hi\" \\ bye"), std::string());
  const PropertyFile back = PropertyFile::Parse(file.ToText());
  EXPECT_EQ(back.entries(), file.entries());
  // The nearest float to 12.34 is about 12.3400002, so this pins the short form that still reads
  // back as the same float.
  EXPECT_NE(file.ToText().find("F Single 12.34\n"), std::string::npos);
}

TEST(PropertyFileText, AValueEqualToItsDefaultIsNotStored) {
  PropertyFile file;
  file.WriteProperty("CommPort", int16_t{3}, int16_t{1});
  // Writing the default over the stored 3 must remove the entry; merely skipping the write would
  // leave 3 in the file.
  file.WriteProperty("CommPort", int16_t{1}, int16_t{1});
  EXPECT_TRUE(file.entries().empty());
  EXPECT_EQ(file.ReadProperty("CommPort", int16_t{1}),
            PropertyValue(int16_t{1}));
}

struct BadText {
  std::string name;
  std::string text;
  std::string message;  // a part of the error's text
};

void PrintTo(const BadText& c, std::ostream* os) { *os << c.name; }

class BadFiles : public ::testing::TestWithParam<BadText> {};

TEST_P(BadFiles, AreErrorsNamingTheLineAndTheKey) {
  try {
    PropertyFile::Parse("# ok\nCommPort Integer 2\n" + GetParam().text, "f");
    FAIL() << "parsed";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
        << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFiles,
    ::testing::Values(
        BadText{"Malformed", "Settings\n", "f:3: expected \"Key Type Value\""},
        BadText{"UnknownType", "Wt Double 1.5\n", "f:3: \"Wt\": unknown type"},
        BadText{"OutsideInteger", "CommType Integer 32768\n",
                "f:3: \"CommType\": 32768 is outside the type Integer"},
        BadText{"OutsideLong", "LocalPort Long 99999999999999999999\n",
                "\"LocalPort\": 99999999999999999999 is outside"},
        BadText{"TextForANumber", "OpMode Long \"3\"\n",
                "f:3: \"OpMode\": \"\"3\"\" is not a whole number"},
        BadText{"Fraction", "OpMode Long 1.5\n", "is not a whole number"},
        BadText{"BadSingle", "Wt Single 12,5\n",
                "\"Wt\": \"12,5\" is not a number"},
        BadText{"HugeSingle", "Wt Single 1e39\n", "outside the type Single"},
        BadText{"UnclosedText", "Settings String \"9600\n", "is not a text"},
        BadText{"BadEscape", "Settings String \"a\\qb\"\n", "is not a text"},
        BadText{"BadBoolean", "PortOpen Boolean yes\n", "is not True or False"},
        BadText{"Twice", "CommPort Integer 3\n",
                "f:3: \"CommPort\" is stored twice"}),
    [](const auto& info) { return info.param.name; });

// However long a bad line or value, its error quotes only its start; and a
// key stored twice is found among many.
TEST(PropertyFileText, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
  // The literal is split after the mark because C is a hexadecimal digit and would otherwise be
  // read as part of the last escape.
  const PropertyFile file = PropertyFile::Parse(
      "\xEF\xBB\xBF"
      "CommPort Integer 2\n",
      "f");
  ASSERT_EQ(file.entries().size(), 1u);
  EXPECT_EQ(file.entries()[0].first, "CommPort");
}

TEST(PropertyFileText, ErrorsQuoteLongLinesShortAndFindRepeatsAmongMany) {
  const std::string long_word(1 << 20, 'x');
  for (const std::string& text :
       {long_word + "\n", "Wt Single " + long_word + "\n",
        "Settings String \"" + long_word + "\n"}) {
    try {
      PropertyFile::Parse(text, "f");
      ADD_FAILURE() << "parsed";
    } catch (const Error& e) {
      EXPECT_LT(std::string(e.what()).size(), 300u);
      // The word has 1048576 characters and the quoted pieces are at most slightly longer, so
      // their lengths share the digits 104857.
      EXPECT_NE(std::string(e.what()).find("...(104857"), std::string::npos)
          << e.what();
    }
  }
  std::string many;
  for (int i = 0; i < 50000; ++i) {
    // Appended piece by piece: GCC 12's optimiser warns, wrongly, of an
    // overlapping copy in "K" + std::to_string(i).
    many += 'K';
    many += std::to_string(i);
    many += " Integer 1\n";
  }
  EXPECT_EQ(PropertyFile::Parse(many, "f").entries().size(), 50000u);
  try {
    PropertyFile::Parse(many + "K49999 Integer 2\n", "f");
    ADD_FAILURE() << "parsed";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("f:50001: \"K49999\" is stored twice"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kolvar
