// The pieces of kolvar watch's output, without a scale: times with their
// offset, CSV quoting, and one reading in each format.
#include "watch_formats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "csv_text.h"
#include "json_text.h"
#include "kolvar/constants.h"
#include "local_time.h"
#include "reading_json.h"

namespace kolvar::app {
namespace {

using json = nlohmann::ordered_json;

// Checks the building blocks that turn a reading into output. Time functions and CSV quoting are
// tested alone first, then whole lines made from hand-built readings. ReadingRecord makes one JSON
// record that both JsonLine and CsvReadingLine write out, while TextReadingLine works from the
// reading itself. Local times depend on the process-wide TZ variable, so a test that formats them
// must hold a TimeZone object while it does so.
TEST(IsoTime, MillisecondsAndTheOffsetWithItsColon) {
  struct Case {
    int milliseconds;
    // Seconds east of UTC, so zones west of it are negative.
    long offset;
    const char* text;
  };
  // The offset is only written, never added to the clock time, which stays 07:01:07 throughout.
  // 20700 seconds are 5 hours and 45 minutes. -17762 is 4 hours, 56 minutes and 2 seconds west;
  // the 2 seconds go and the size is cut towards zero, giving -04:56 and not -04:57.
  const Case cases[] = {
      {123, 3600, "2026-12-24T07:01:07.123+01:00"},
      {7, 0, "2026-12-24T07:01:07.007+00:00"},
      {0, -19800, "2026-12-24T07:01:07.000-05:30"},
      {999, 20700, "2026-12-24T07:01:07.999+05:45"},
      {50, -43200, "2026-12-24T07:01:07.050-12:00"},
      {50, 50400, "2026-12-24T07:01:07.050+14:00"},
      // Seconds of an old local mean time are dropped to the minute.
      {1, -17762, "2026-12-24T07:01:07.001-04:56"},
  };
  // Zeroed first, since just six fields are set below. Years count from 1900 and months from 0, so
  // 11 is December.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 24;
  local.tm_hour = 7;
  local.tm_min = 1;
  local.tm_sec = 7;
  for (const Case& c : cases) {
    EXPECT_EQ(IsoTime(local, c.milliseconds, c.offset), c.text) << c.offset;
  }
}

// TZ set for the test's own process, and put back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ at once; the destructor needs the same call after
    // putting the old one back.
    tzset();
  }
  ~TimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which differs from TZ set to an empty string; the destructor
  // then removes the variable.
  std::optional<std::string> old_;
};

TEST(IsoTime, TheLocalZoneOfTheMachine) {
  // 2026-12-24T06:01:07.123Z
  const auto time = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(1798092067123));
  struct Case {
    // The sign is the reverse of the one in the ISO text: XXX-1 lies east and gives +01:00.
    const char* zone;  // POSIX TZ: the offset west of UTC
    const char* text;
    const char* clock;
  };
  const Case cases[] = {
      {"UTC0", "2026-12-24T06:01:07.123+00:00", "06:01:07.123"},
      {"XXX-1", "2026-12-24T07:01:07.123+01:00", "07:01:07.123"},
      {"XXX+3:30", "2026-12-24T02:31:07.123-03:30", "02:31:07.123"},
      {"XXX-5:45", "2026-12-24T11:46:07.123+05:45", "11:46:07.123"},
      // Across midnight, backwards.
      {"XXX+8", "2026-12-23T22:01:07.123-08:00", "22:01:07.123"},
  };
  for (const Case& c : cases) {
    // Lives for one round of the loop, so TZ is put back before the next case sets its own.
    TimeZone zone(c.zone);
    EXPECT_EQ(IsoLocalTime(time), c.text) << c.zone;
    EXPECT_EQ(LocalClockTime(time), c.clock) << c.zone;
  }
  // Before 1970 the milliseconds still count forwards within the second.
  TimeZone utc("UTC0");
  // One millisecond before the epoch must round down to second -1 plus 999 ms. Cutting towards
  // zero would give second 0 and -1 ms.
  EXPECT_EQ(IsoLocalTime(std::chrono::system_clock::time_point(
                std::chrono::milliseconds(-1))),
            "1969-12-31T23:59:59.999+00:00");
}

TEST(Csv, FieldsQuotedWhereTheyMustBe) {
  // Commas, quotes, line breaks and blanks at either end call for quotes; a blank inside does not.
  // A quote within the field is doubled, and a line feed stays as it is between the quotes.
  const std::pair<const char*, const char*> cases[] = {
      {"12.34", "12.34"},
      {"", ""},
      {"stable, net", "\"stable, net\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      // Blanks at the ends would be trimmed by many readers.
      {"   12.34 lb", "\"   12.34 lb\""},
      {"12.34 lb ", "\"12.34 lb \""},
      {"12.34 lb", "12.34 lb"},
  };
  for (const auto& [text, field] : cases) {
    EXPECT_EQ(CsvField(text), field) << text;
  }
  // An empty last field still gets its comma, and no line end is added.
  EXPECT_EQ(CsvLine({"a", "b,c", ""}), "a,\"b,c\",");
}

TEST(Csv, BytesAsPrintableAsciiThatReadsBack) {
  const std::pair<std::string, const char*> cases[] = {
      {"   12.34 lb", "   12.34 lb"},
      {"1,2\"3", "1,2\"3"},
      {"back\\slash", "back\\\\slash"},
      {"\\u00e9", "\\\\u00e9"},  // the text, not the escape
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"\x01\x1f\x7f", "\\u0001\\u001f\\u007f"},
      {"\xe9\xb0\xff", "\\u00e9\\u00b0\\u00ff"},
      {"tab\there\r\n", "tab\\u0009here\\u000d\\u000a"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(CsvBytes(bytes), text) << bytes;
  }
}

// A reading as the control gives it.
Reading MakeReading(float value, KV_UOM_ENUM units, std::string text) {
  Reading r;
  r.value = value;
  r.units = units;
  r.text = std::move(text);
  // A fixed instant, the same as in the local time test, so whole lines can be compared.
  r.time = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(1798092067123));
  return r;
}

TEST(WatchFormats, OneReadingWithTheSameFieldsInEachFormat) {
  TimeZone zone("XXX-1");
  Reading r = MakeReading(12.34f, kvPounds, " 12.34 lb,\"\x01\xe9\\");
  // Makes net, high_range and zero_error known; without it they are left out of the flags.
  r.status.has_third_byte = true;
  r.status.net = true;
  r.resolution = Resolution::kHigh;

  const json record = ReadingRecord(r, 7);
  // The weight is a float, yet it must appear as 12.34 and not with the extra digits it has as a
  // double.
  EXPECT_EQ(JsonLine(record),
            "{\"event\":\"reading\",\"sequence\":7,"
            "\"time\":\"2026-12-24T07:01:07.123+01:00\","
            "\"resolution\":\"high\",\"weight\":12.34,\"units\":\"lb\","
            "\"weight_text\":\" 12.34 lb,\\\"\\u0001\\u00e9\\\\\","
            "\"status\":[\"stable\",\"net\"],"
            "\"flags\":{\"in_motion\":false,\"at_zero\":false,"
            "\"under_capacity\":false,\"over_capacity\":false,"
            "\"ram_error\":false,\"eeprom_error\":false,\"rom_error\":false,"
            "\"calib_error\":false,\"net\":true,\"high_range\":false,"
            "\"zero_error\":false}}");
  EXPECT_EQ(CsvHeader(),
            "sequence,time,resolution,weight,units,condition,weight_text,"
            "status,in_motion,at_zero,under_capacity,over_capacity,ram_error,"
            "eeprom_error,rom_error,calib_error,net,high_range,zero_error,"
            "display_units,pounds,ounces");
  // Fields that the record lacks stay as empty columns, so each row keeps the header's 22: here
  // condition and the last three. The weight text is escaped first and then quoted.
  EXPECT_EQ(CsvReadingLine(record),
            "7,2026-12-24T07:01:07.123+01:00,high,12.34,lb,,"
            "\" 12.34 lb,\"\"\\u0001\\u00e9\\\\\",\"stable, net\","
            "false,false,false,false,false,false,false,false,true,false,"
            "false,,,");
  EXPECT_EQ(TextReadingLine(r, 7),
            "2026-12-24T07:01:07.123+01:00  #7  high  "
            "\" 12.34 lb,\\\"\\u0001\\u00e9\\\\\"  12.34 lb  stable, net");
}

TEST(WatchFormats, NoWeightOutsideCapacityAndPoundsOunces) {
  TimeZone zone("UTC0");
  Reading over = MakeReading(0, kvKilograms, "^^^^^^^^ kg");
  over.status.over_capacity = true;
  // No third status byte: the last three flags are unknown, not false.
  const json record = ReadingRecord(over, 1);
  // The value 0 must not pass for a weight when the scale is over capacity, so null is written.
  EXPECT_EQ(record["weight"], nullptr);
  EXPECT_EQ(record["condition"], "over capacity");
  EXPECT_EQ(record["units"], "kg");
  EXPECT_FALSE(record["flags"].contains("net"));
  // Six empty columns end the row: three unknown flags, then display_units, pounds and ounces.
  EXPECT_EQ(CsvReadingLine(record),
            "1,2026-12-24T06:01:07.123+00:00,standard,,kg,over capacity,"
            "^^^^^^^^ kg,\"stable, over capacity\","
            "false,false,false,true,false,false,false,false,,,,,,");
  // The condition takes the weight's place and is not repeated among the status words.
  EXPECT_EQ(TextReadingLine(over, 1),
            "2026-12-24T06:01:07.123+00:00  #1  standard  \"^^^^^^^^ kg\"  "
            "over capacity  stable");

  // The value is in ounces altogether: 2 lb of 16 oz plus 11.55 oz make 43.55.
  const Reading split = MakeReading(43.55f, kvPoundsOunces, " 2 lb 11.55 oz");
  const json lb_oz = ReadingRecord(split, 2);
  EXPECT_EQ(lb_oz["units"], "oz");
  EXPECT_EQ(lb_oz["display_units"], "lb-oz");
  EXPECT_EQ(CsvReadingLine(lb_oz),
            "2,2026-12-24T06:01:07.123+00:00,standard,43.55,oz,,"
            "\" 2 lb 11.55 oz\",stable,"
            "false,false,false,false,false,false,false,false,,,,lb-oz,2,11.55");
  EXPECT_EQ(TextReadingLine(split, 2),
            "2026-12-24T06:01:07.123+00:00  #2  standard  \" 2 lb 11.55 oz\"  "
            "2 lb 11.55 oz (43.55 oz)  stable");
}

// weigh --json and watch write the weight text byte for byte, where a JSON
// library would put U+FFFD for bytes that are not UTF-8.
TEST(WatchFormats, TheWeightTextIsBytesAndTheRestText) {
  json object = {{"weight_text", "\xb0 kg"}, {"error", "f\xc3\xbc"}};
  // Only weight_text is treated as raw bytes, with one escape per byte; the UTF-8 in error passes
  // through unchanged.
  EXPECT_EQ(JsonLine(object),
            "{\"weight_text\":\"\\u00b0 kg\",\"error\":\"f\xc3\xbc\"}");
  // Reading back gives the single byte 0xb0, not the two bytes of UTF-8 for U+00B0.
  EXPECT_EQ(ParseJsonString(JsonString("\xb0 kg")), "\xb0 kg");
}

}  // namespace
}  // namespace kolvar::app
