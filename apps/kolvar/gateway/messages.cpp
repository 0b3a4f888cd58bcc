/*
 * Builds the JSON objects for readings and link events and turns them into text. Optional facts
 * are shown by leaving a key out or setting it to null, so a consumer must tell a missing key, a
 * null and a false apart. Times in these objects go through one UTC formatter with microseconds.
 */
#include "gateway/messages.h"

#include <cstdio>
#include <ctime>

#include "describe.h"
#include "kolvar/events.h"

namespace kolvar::gateway {

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          time.time_since_epoch())
                          .count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  long fraction = static_cast<long>(micros % 1000000);
  // Division rounds toward zero, so a time before 1970 leaves a negative remainder. One
  // microsecond before the epoch gives seconds 0 and fraction -1, which become -1 and 999999:
  // 23:59:59.999999 on the last day of 1969.
  if (fraction < 0) {
    fraction += 1000000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char full[56];
  std::snprintf(full, sizeof full, "%s.%06ldZ", text, fraction);
  return full;
}

Json FlagsJson(const Status& s) {
  Json flags = {
      {"in_motion", s.in_motion},           {"at_zero", s.at_zero},
      {"under_capacity", s.under_capacity}, {"over_capacity", s.over_capacity},
      {"ram_error", s.ram_error},           {"eeprom_error", s.eeprom_error},
      {"rom_error", s.rom_error},           {"calib_error", s.calib_error}};
  if (s.has_third_byte) {
    flags["high_range"] = s.high_range;
    flags["net"] = s.net;
    flags["zero_error"] = s.zero_error;
  }
  return flags;
}

namespace {

const char* ResolutionWord(Resolution resolution) {
  switch (resolution) {
    case Resolution::kHigh: return "high";
    case Resolution::kMetrology: return "metro";
    default: return "std";
  }
}

}  // namespace

Json ReadingJson(const Reading& r, uint64_t sequence) {
  Json out;
  const std::string condition = app::CapacityCondition(r.status);
  if (condition.empty()) {
    out["value"] = app::ShortDouble(r.value);
  } else {
    out["value"] = nullptr;
  }
  // Nothing is converted here: the value must already be in ounces, and only the labels differ.
  const bool pounds_ounces = r.units == kvPoundsOunces;
  out["units"] = pounds_ounces ? "oz" : app::UnitsWord(r.units);
  if (pounds_ounces) out["display_units"] = app::UnitsWord(r.units);
  if (!condition.empty()) out["condition"] = condition;
  out["text"] = r.text;
  out["flags"] = FlagsJson(r.status);
  out["resolution"] = ResolutionWord(r.resolution);
  out["time"] = UtcTimeText(r.time);
  out["sequence"] = sequence;
  return out;
}

Json LinkEventJson(int16_t code, std::chrono::system_clock::time_point time) {
  Json event = {
      {"event", EventName(code)}, {"code", code}, {"text", EventWords(code)}};
  // Codes outside the range of the control's own events are treated as socket errors and also
  // carry the socket's number.
  if (code < kEventWeight || code > kEventSerialError) {
    event["socket_error"] = SocketErrorNumber(code);
  }
  event["time"] = UtcTimeText(time);
  return event;
}

Json OpenEventJson(bool opened, const std::string& reason, double retry_seconds,
                   std::chrono::system_clock::time_point time) {
  Json event = {{"event", opened ? "opened" : "open-failed"}};
  if (!opened) {
    event["error"] = reason;
    if (retry_seconds > 0) {
      event["retry_seconds"] = retry_seconds;
    } else {
      // An explicit null says that no further attempt is planned.
      event["retry_seconds"] = nullptr;
    }
  }
  event["time"] = UtcTimeText(time);
  return event;
}

std::string Dump(const Json& json) {
  // An indent of -1 keeps the text on one line. With the default error handler, dump would throw
  // on bytes that are not UTF-8.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kolvar::gateway
