#include "gateway/messages.h"

#include <cstdio>
#include <ctime>

#include "describe.h"
#include "kolvar/events.h"
#include "reading_json.h"

namespace kolvar::gateway {

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          time.time_since_epoch())
                          .count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  long fraction = static_cast<long>(micros % 1000000);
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

Json LinkEventJson(int16_t code, std::chrono::system_clock::time_point time) {
  Json event = {
      {"event", EventName(code)}, {"code", code}, {"text", EventWords(code)}};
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
      event["retry_seconds"] = nullptr;
    }
  }
  event["time"] = UtcTimeText(time);
  return event;
}

std::string Dump(const Json& json) { return app::JsonLine(json); }

}  // namespace kolvar::gateway
