/*
 * Writes a time point as local ISO 8601 text or as a bare clock time. Both go through Split, which
 * separates whole seconds from milliseconds and gets calendar fields and UTC offset from
 * LocalTime, and both share AppendClock. IsoTime works from ready-made parts and looks up no time
 * zone.
 */
#include "local_time.h"

#include <charconv>
#include <cstdlib>

#include "terminal.h"

namespace kolvar::app {
namespace {

// n as exactly `digits` digits, zeros first.
void AppendDigits(std::string& out, long n, int digits) {
  // A 64-bit long needs at most 20 characters with its sign, so to_chars cannot run out of room.
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, n).ptr;
  const int length = static_cast<int>(end - text);
  // Pads but never cuts: 7 in two digits gives "07", while a five-digit year keeps all its digits.
  if (length < digits)
    out.append(static_cast<std::size_t>(digits - length), '0');
  out.append(text, end);
}

struct LocalParts {
  LocalCalendarTime calendar;
  int milliseconds = 0;
};

LocalParts Split(std::chrono::system_clock::time_point time) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // Whole seconds towards the past, so a time before 1970 keeps its
  // milliseconds positive.
  const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  long long whole = ms / 1000;
  long long rest = ms % 1000;
  // For -1 ms, whole is 0 and rest -1; this makes them -1 and 999.
  if (rest < 0) {
    rest += 1000;
    --whole;
  }
  LocalParts parts;
  parts.calendar = LocalTime(static_cast<std::time_t>(whole));
  parts.milliseconds = static_cast<int>(rest);
  return parts;
}

void AppendClock(std::string& out, const std::tm& local, int milliseconds) {
  AppendDigits(out, local.tm_hour, 2);
  out += ':';
  AppendDigits(out, local.tm_min, 2);
  out += ':';
  AppendDigits(out, local.tm_sec, 2);
  out += '.';
  AppendDigits(out, milliseconds, 3);
}

}  // namespace

std::string IsoTime(const std::tm& local, int milliseconds,
                    long offset_seconds) {
  std::string out;
  AppendDigits(out, local.tm_year + 1900L, 4);
  out += '-';
  AppendDigits(out, local.tm_mon + 1, 2);
  out += '-';
  AppendDigits(out, local.tm_mday, 2);
  out += 'T';
  AppendClock(out, local, milliseconds);
  // The sign is written once and the rest uses the magnitude: -19800 gives 330 minutes, so
  // "-05:30".
  out += offset_seconds < 0 ? '-' : '+';
  // An offset of seconds (some zones before 1900) is written to the minute.
  const long minutes = std::labs(offset_seconds) / 60;
  AppendDigits(out, minutes / 60, 2);
  out += ':';
  AppendDigits(out, minutes % 60, 2);
  return out;
}

std::string IsoLocalTime(std::chrono::system_clock::time_point time) {
  const LocalParts parts = Split(time);
  return IsoTime(parts.calendar.local, parts.milliseconds,
                 parts.calendar.offset_seconds);
}

std::string LocalClockTime(std::chrono::system_clock::time_point time) {
  const LocalParts parts = Split(time);
  std::string out;
  AppendClock(out, parts.calendar.local, parts.milliseconds);
  return out;
}

}  // namespace kolvar::app
