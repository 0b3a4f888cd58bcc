/*
 * Checks the JSON that the gateway makes from readings, link events and open attempts, down to the
 * exact bytes. Most tests fill in a Reading, build the tree with ReadingJson and look at its
 * fields. The last one holds WriteReadingJson, which writes straight into a string, to the dumped
 * tree, so a change to the fields or their order has to be made in both. Times are fixed through
 * At, which keeps the expected text the same on every run.
 */
#include "gateway/messages.h"

#include <gtest/gtest.h>

namespace kolvar::gateway {
namespace {

using std::chrono::system_clock;

system_clock::time_point At(int64_t micros) {
  return system_clock::time_point(std::chrono::microseconds(micros));
}

TEST(GatewayMessages, TimeIsUtcWithMicroseconds) {
  EXPECT_EQ(UtcTimeText(At(0)), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(UtcTimeText(At(1714564800123456)), "2024-05-01T12:00:00.123456Z");
  // One microsecond before the epoch must round down to the second before, with 999999 left over.
  // Rounding toward zero would give second 0 and a negative fraction.
  EXPECT_EQ(UtcTimeText(At(-1)), "1969-12-31T23:59:59.999999Z");
}

TEST(GatewayMessages, AReadingHasEveryField) {
  Reading r;
  r.value = 12.34f;
  r.units = kvPounds;
  r.text = "   12.34 lb";
  r.status.in_motion = true;
  r.resolution = Resolution::kHigh;
  r.time = At(1714564800000000);
  const Json j = ReadingJson(r, 42);
  // Whole objects are compared, so an extra key fails as surely as a missing one: a plain reading
  // has no condition, and without a third status byte no high_range, net or zero_error flag.
  EXPECT_EQ(j, Json::parse(R"({
    "weight": 12.34, "units": "lb", "weight_text": "   12.34 lb",
    "status": ["in motion"],
    "flags": {"in_motion": true, "at_zero": false, "under_capacity": false,
              "over_capacity": false, "ram_error": false,
              "eeprom_error": false, "rom_error": false, "calib_error": false},
    "resolution": "high", "time": "2024-05-01T12:00:00.000000Z",
    "sequence": 42})"));
}

TEST(GatewayMessages, OverCapacityHasNoValueButItsCondition) {
  Reading r;
  r.value = 0;
  r.units = kvKilograms;
  r.status.over_capacity = true;
  // This switches on the three extra flags, which are then given even when false, as net and
  // zero_error are below.
  r.status.has_third_byte = true;
  r.status.high_range = true;
  const Json j = ReadingJson(r, 1);
  EXPECT_TRUE(j["weight"].is_null());
  EXPECT_EQ(j["condition"], "over capacity");
  EXPECT_EQ(j["flags"]["high_range"], true);
  EXPECT_EQ(j["flags"]["net"], false);
  EXPECT_EQ(j["flags"]["zero_error"], false);
}

// The weight stays in ounces while the split is given beside it: 164.5 is 10 pounds of 16 ounces,
// 160, with 4.5 left.
TEST(GatewayMessages, PoundsOuncesAreGivenInOunces) {
  Reading r;
  r.value = 164.5f;
  r.units = kvPoundsOunces;
  const Json j = ReadingJson(r, 1);
  EXPECT_EQ(j["weight"], 164.5);
  EXPECT_EQ(j["units"], "oz");
  EXPECT_EQ(j["display_units"], "lb-oz");
  EXPECT_EQ(j["pounds"], 10);
  EXPECT_EQ(j["ounces"], 4.5);
  EXPECT_EQ(ReadingJson(Reading{}, 1)["resolution"], "standard");
  r.resolution = Resolution::kMetrology;
  EXPECT_EQ(ReadingJson(r, 1)["resolution"], "metrology");
}

TEST(GatewayMessages, LinkEventsNameTheirCode) {
  const Json closed = LinkEventJson(kEventLinkClosed, At(0));
  EXPECT_EQ(closed["event"], EventName(kEventLinkClosed));
  EXPECT_EQ(closed["code"], 3);
  EXPECT_FALSE(closed.contains("socket_error"));
  // A code that is a socket error is repeated under its own key; 10061 still fits in an int16_t.
  const Json refused = LinkEventJson(static_cast<int16_t>(10061), At(0));
  EXPECT_EQ(refused["socket_error"], 10061);

  const Json failed = OpenEventJson(false, "refused", 4, At(0));
  EXPECT_EQ(failed["event"], "open-failed");
  EXPECT_EQ(failed["error"], "refused");
  EXPECT_EQ(failed["retry_seconds"], 4);
  // A retry time of 0 keeps its key but turns null, whereas a successful open leaves the error key
  // out.
  EXPECT_TRUE(OpenEventJson(false, "x", 0, At(0))["retry_seconds"].is_null());
  EXPECT_FALSE(OpenEventJson(true, "", 0, At(0)).contains("error"));
}

TEST(GatewayMessages, TheWeightTextComesByteForByte) {
  Reading r;
  r.text = "12\xb0\x01";
  const std::string line = Dump(ReadingJson(r, 1));
  // Byte 0xB0 is written as the code point of the same number, so a reader can get the original
  // bytes back.
  EXPECT_NE(line.find("\"weight_text\":\"12\\u00b0\\u0001\""),
            std::string::npos)
      << line;
  // Other text is UTF-8: bytes that are not become U+FFFD.
  EXPECT_EQ(Dump(Json{{"error", "12\xb0"}}), "{\"error\":\"12\xef\xbf\xbd\"}");
}

// The writer into a reused buffer says what the tree says, for every kind
// of reading.
TEST(GatewayMessages, TheWrittenReadingIsTheTreeByteForByte) {
  struct Case {
    const char* what;
    float value;
    KV_UOM_ENUM units;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*flags)(Status&);
  };
  const Case cases[] = {
      {"stable kg", 12.34f, kvKilograms, [](Status&) {}},
      {"whole number", 2, kvPounds, [](Status& s) { s.at_zero = true; }},
      {"tiny", 0.0001f, kvGrams, [](Status& s) { s.in_motion = true; }},
      {"huge", 3e20f, kvKilograms, [](Status&) {}},
      {"negative lb-oz", -164.5f, kvPoundsOunces, [](Status&) {}},
      {"lb-oz over", 1, kvPoundsOunces,
       [](Status& s) { s.over_capacity = true; }},
      {"third byte", 5, kvKilograms,
       [](Status& s) {
         s.has_third_byte = true;
         s.net = true;
         s.zero_error = true;
         s.ram_error = true;
       }},
      {"both capacities", 0, kvOunces,
       [](Status& s) { s.over_capacity = s.under_capacity = true; }},
  };
  // Starts out filled and is never cleared between cases, so any text the writer failed to replace
  // would show.
  std::string buffer = "left from an earlier reading";
  for (const Case& c : cases) {
    Reading r;
    r.value = c.value;
    r.units = c.units;
    // A byte above ASCII, a quote and a control character each need escaping.
    r.text = "  12\xb0\"\x01";
    c.flags(r.status);
    r.resolution = Resolution::kMetrology;
    r.time = At(1714564800123456);
    WriteReadingJson(buffer, r, 7);
    EXPECT_EQ(buffer, Dump(ReadingJson(r, 7))) << c.what;
  }
}

}  // namespace
}  // namespace kolvar::gateway
