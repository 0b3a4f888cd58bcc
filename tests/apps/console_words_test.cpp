/*
 * Checks how a console line is cut into words and how the JSON helpers read and write text. Each
 * test hands fixed input to one function and compares bytes, not characters, since a string here
 * may hold any byte. SplitWords throws on a bad line, while ParseJsonString answers bad input with
 * an empty optional.
 */
#include "console_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "json_text.h"

namespace kolvar::app {
namespace {

TEST(ConsoleWords, SplitsAtBlanksAndReadsStringLiterals) {
  const auto words =
      SplitWords("  set RemoteHost \"a b\"\t\"\" \"\\u0003\\u00ff\" x");
  ASSERT_EQ(words.size(), 6u);
  EXPECT_EQ(words[0].text, "set");
  EXPECT_EQ(words[2].text, "a b");
  EXPECT_TRUE(words[2].quoted);
  EXPECT_EQ(words[3].text, "");
  EXPECT_EQ(words[4].text, std::string("\x03\xff"));
  EXPECT_FALSE(words[5].quoted);
  // An open literal, text right after a closing quote, and an unknown escape.
  for (const char* bad : {"get \"open", "get \"a\"b", "get \"\\q\""}) {
    EXPECT_THROW(SplitWords(bad), std::invalid_argument) << bad;
  }
}

TEST(JsonText, StringLiteralsReadEscapesUpToU00FFAsBytes) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"("\u00e9")", std::string("\xe9")},
      {"\"caf\xc3\xa9\"", std::string("caf\xc3\xa9")},  // raw bytes stay
      {R"("\u0100")", std::string("\xc4\x80")},
      {R"("\ud83d\ude00")", std::string("\xf0\x9f\x98\x80")},
      {R"("\n\t\/\"")", std::string("\n\t/\"")},
      {R"("\ud83d")", std::nullopt},
      {R"("\u00g0")", std::nullopt},
      {R"("\u00")", std::nullopt},
      {"\"a\nb\"", std::nullopt},  // a raw control character
      {R"("a)", std::nullopt},
  };
  for (const auto& [literal, bytes] : cases) {
    EXPECT_EQ(ParseJsonString(literal), bytes) << literal;
  }
}

TEST(JsonText, StringsAreEscapedByteForByteAndSinglesAreShortest) {
  EXPECT_EQ(JsonString(std::string("a\"\\\r\x03\x7f\xb1 ~", 9)),
            "\"a\\\"\\\\\\u000d\\u0003\\u007f\\u00b1 ~\"");
  EXPECT_EQ(JsonValue(12.34f), "12.34");
  EXPECT_EQ(JsonValue(int16_t{-1}), "-1");
  EXPECT_EQ(JsonValue(true), "true");
  EXPECT_EQ(JsonObject().Add("result", true).Add("pUserStdWt", 0.1f).str(),
            "{\"result\": true, \"pUserStdWt\": 0.1}");
  // The length is needed: built from the pointer alone, the string would end at its leading zero
  // byte.
  const std::string bytes("\x00\x0d\x80\xff", 4);
  EXPECT_EQ(ParseJsonString(JsonString(bytes)), bytes);
}

// JSON has no infinity or NaN: such a number is written as null, so that
// every line stays JSON that any reader parses.
TEST(JsonText, ANonFiniteNumberIsNull) {
  for (const Value& v : {Value(std::numeric_limits<float>::infinity()),
                         Value(-std::numeric_limits<float>::infinity()),
                         Value(std::numeric_limits<float>::quiet_NaN()),
                         Value(std::numeric_limits<double>::infinity()),
                         Value(std::numeric_limits<double>::quiet_NaN())}) {
    EXPECT_EQ(JsonValue(v), "null");
  }
  EXPECT_EQ(JsonObject().Add("value", -HUGE_VALF).str(), "{\"value\": null}");
}

}  // namespace
}  // namespace kolvar::app
