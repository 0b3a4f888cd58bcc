/*
 * Turns readings and link events into the JSON that is published. A reading has two ways there:
 * ReadingJson builds a tree for Dump to write, and WriteReadingJson appends the same bytes
 * straight to a string with the Append helpers. The helpers keep no state but the string itself:
 * whether a comma is due is read from what it already holds. A change of the fields or their order
 * therefore has to be made on both ways alike.
 */
#include "gateway/messages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "describe.h"
#include "json_text.h"
#include "kolvar/constants.h"
#include "kolvar/events.h"
#include "reading_json.h"

namespace kolvar::gateway {
namespace {

// Text as the JSON library writes it: plain ASCII as it is, anything else
// through the library itself.
void AppendText(std::string& out, std::string_view text) {
  for (const char c : text) {
    // Bytes from 0x80 up are caught by one of the first two tests, whether char is signed or not.
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      out += Json(std::string(text))
                 .dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

void AppendKey(std::string& out, std::string_view key) {
  // Holds only for the outermost object: a size of 1 means that nothing but its opening brace is
  // there, so out must start with that brace.
  if (out.size() > 1) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

// A double as the JSON library writes it (shortest exact form, 2.0 for
// two, null for no number).
void AppendNumber(std::string& out, double value) {
  // The library's to_chars takes finite values only.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[64];
  char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
  out.append(text, end);
}

template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
  // Room for the longest 64-bit value, 20 characters with the sign of the lowest int64_t, so the
  // conversion cannot run out of space.
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void AppendFlag(std::string& out, std::string_view key, bool set) {
  // The flags sit in a nested object, where the length of out says nothing: a brace as the last
  // character marks the first flag.
  out += out.back() == '{' ? "\"" : ",\"";
  out += key;
  out += set ? "\":true" : "\":false";
}

}  // namespace

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
  std::string text;
  AppendUtcTimeText(text, time);
  return text;
}

void AppendUtcTimeText(std::string& out,
                       std::chrono::system_clock::time_point time) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          time.time_since_epoch())
                          .count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  long fraction = static_cast<long>(micros % 1000000);
  // Division rounds toward zero, so a time before 1970 leaves a negative fraction: -1 microsecond
  // gives second 0 and fraction -1, which become second -1 and 999999, written
  // 1969-12-31T23:59:59.999999Z.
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
  out += full;
}

void AddStatusJson(Json& out, const Status& status) {
  out["status"] = app::StatusWords(status);
  out["flags"] = app::FlagsJson(status);
}

void AddReadingFields(Json& out, const Reading& r) {
  app::AddReadingJson(out, r.value, r.units, r.status);
  out[app::kWeightTextKey] = r.text;
  AddStatusJson(out, r.status);
  out["resolution"] = app::ResolutionWord(r.resolution);
  out["time"] = UtcTimeText(r.time);
}

Json ReadingJson(const Reading& r, uint64_t sequence) {
  Json out = Json::object();
  AddReadingFields(out, r);
  out["sequence"] = sequence;
  return out;
}

void WriteReadingJson(std::string& out, const Reading& r, uint64_t sequence) {
  out.clear();
  out += '{';
  const Status& f = r.status;
  const bool shown = !f.over_capacity && !f.under_capacity;
  const bool pounds_ounces = r.units == kvPoundsOunces;
  AppendKey(out, "weight");
  if (shown) {
    AppendNumber(out, app::ShortDouble(r.value));
  } else {
    out += "null";
  }
  AppendKey(out, "units");
  AppendText(out, pounds_ounces ? "oz" : app::UnitsWord(r.units));
  if (pounds_ounces) {
    AppendKey(out, "display_units");
    AppendText(out, app::UnitsWord(r.units));
    if (shown && std::isfinite(r.value)) {
      const app::PoundsOunces split = app::SplitOunces(r.value);
      AppendKey(out, "pounds");
      // Whole pounds as an integer while a double holds them exactly.
      if (std::fabs(split.pounds) < 9007199254740992.0) {
        AppendInteger(out, static_cast<int64_t>(split.pounds));
      } else {
        AppendNumber(out, split.pounds);
      }
      AppendKey(out, "ounces");
      AppendNumber(out, split.ounces);
    } else {
      out += ",\"pounds\":null,\"ounces\":null";
    }
  }
  if (!shown) {
    AppendKey(out, "condition");
    AppendText(out, app::CapacityCondition(f));
  }
  AppendKey(out, app::kWeightTextKey);
  // Not AppendText, which would put U+FFFD for bytes that are not UTF-8, where the weight text has
  // to keep them.
  out += app::JsonString(r.text);
  AppendKey(out, "status");
  out += '[';
  bool first = true;
  app::ForEachStatusWord(f, [&](const char* word) {
    if (!first) out += ',';
    first = false;
    AppendText(out, word);
  });
  out += ']';
  AppendKey(out, "flags");
  out += '{';
  AppendFlag(out, "in_motion", f.in_motion);
  AppendFlag(out, "at_zero", f.at_zero);
  AppendFlag(out, "under_capacity", f.under_capacity);
  AppendFlag(out, "over_capacity", f.over_capacity);
  AppendFlag(out, "ram_error", f.ram_error);
  AppendFlag(out, "eeprom_error", f.eeprom_error);
  AppendFlag(out, "rom_error", f.rom_error);
  AppendFlag(out, "calib_error", f.calib_error);
  // Left out, not written as false, when the status has no third byte, so a reader can tell an
  // unknown flag from a clear one.
  if (f.has_third_byte) {
    AppendFlag(out, "net", f.net);
    AppendFlag(out, "high_range", f.high_range);
    AppendFlag(out, "zero_error", f.zero_error);
  }
  out += '}';
  AppendKey(out, "resolution");
  AppendText(out, app::ResolutionWord(r.resolution));
  AppendKey(out, "time");
  out += '"';
  AppendUtcTimeText(out, r.time);
  out += '"';
  AppendKey(out, "sequence");
  AppendInteger(out, sequence);
  out += '}';
}

Json LinkEventJson(int16_t code, std::chrono::system_clock::time_point time) {
  Json event = {
      {"event", EventName(code)}, {"code", code}, {"text", EventWords(code)}};
  // Codes outside this range are treated as socket errors and carry their number as well.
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
    // A wait of zero or less means that no further attempt is planned, and is written as null.
    if (retry_seconds > 0) {
      event["retry_seconds"] = retry_seconds;
    } else {
      event["retry_seconds"] = nullptr;
    }
  }
  event["time"] = UtcTimeText(time);
  return event;
}

std::string Dump(const Json& json) { return app::JsonLine(json); }

}  // namespace kolvar::gateway
