/*
 * Writes trace records as text lines and reads them back. TraceLine and ParseLine mirror each
 * other: seconds, a kind word, then quoted bytes or an event code. ParseTrace cuts the text into
 * lines, counts sessions, skips comments and passes the rest to ParseLine, which throws at the
 * first malformed line. Seconds go through to_chars and from_chars, so the locale cannot change
 * the decimal point.
 */
#include "trace/trace_format.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

#include "base/byte_quoting.h"
#include "kolvar/events.h"

namespace kolvar {
namespace {

constexpr int kSecondsDecimals = 6;

// Zero-pads to at least width digits: 7 at width 3 gives "007", and a longer number stays whole.
// The value must not be negative, as the zeros would land before its sign.
void AppendPadded(std::string& out, long long value, int width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (auto n = end - digits; n < width; ++n) out += '0';
  out.append(digits, end);
}

std::string_view KindWord(TraceKind kind) {
  switch (kind) {
    case TraceKind::kSent: return "sent";
    case TraceKind::kReceived: return "received";
    case TraceKind::kEvent: return "event";
  }
  return "?";
}

// Parts joined in one buffer: GCC 12 reports a false overlap (-Wrestrict)
// in a chain of std::string operator+ at -O3.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

[[noreturn]] void Bad(std::size_t line, std::string_view what) {
  throw std::invalid_argument(
      Join({"line ", std::to_string(line), ": ", what}));
}

// The next blank-separated word; the rest stays in text.
std::string_view NextWord(std::string_view& text) {
  // Two blanks in a row yield an empty word, so fields must be separated by exactly one.
  const std::size_t end = text.find(' ');
  const std::string_view word = text.substr(0, end);
  text =
      end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return word;
}

TraceRecord ParseLine(std::string_view text, std::size_t line, int session) {
  TraceRecord r;
  r.session = session;
  const std::string_view time = NextWord(text);
  // from_chars stops at the first character it cannot use, so end must reach the end of the word:
  // "1.5x" is refused. It also accepts "inf" and "nan", hence the isfinite test.
  const auto [end, ec] =
      std::from_chars(time.data(), time.data() + time.size(), r.seconds);
  if (time.empty() || ec != std::errc() || end != time.data() + time.size() ||
      !std::isfinite(r.seconds) || r.seconds < 0) {
    Bad(line, Join({"\"", time,
                    "\" is no time in seconds (a line is SECONDS "
                    "sent|received \"BYTES\", or SECONDS event CODE)"}));
  }
  const std::string_view kind = NextWord(text);
  if (kind == "sent" || kind == "received") {
    r.kind = kind == "sent" ? TraceKind::kSent : TraceKind::kReceived;
    // Takes the whole rest of the line rather than the next word, because quoted bytes may contain
    // blanks.
    std::optional<std::string> bytes = UnquoteBytes(text);
    if (!bytes) {
      Bad(line, "the bytes must be one double-quoted text with \\xHH escapes");
    }
    r.bytes = std::move(*bytes);
    return r;
  }
  if (kind == "event") {
    r.kind = TraceKind::kEvent;
    const std::string_view code = NextWord(text);
    // A code outside 16 bits, such as 40000, sets an error and is refused.
    const auto [code_end, code_ec] =
        std::from_chars(code.data(), code.data() + code.size(), r.event);
    if (code.empty() || code_ec != std::errc() ||
        code_end != code.data() + code.size()) {
      Bad(line, "an event needs its code, a 16-bit number");
    }
    // The quoted name after the code is not read, so a line without it is accepted too.
    return r;
  }
  Bad(line, Join({"\"", kind, "\" is none of sent, received and event"}));
}

}  // namespace

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past even before 1970, so the time of day is never negative: 1 ms
  // before the epoch is 23:59:59.999 of the previous day.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  std::string out;
  AppendPadded(out, static_cast<int>(date.year()), 4);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  AppendPadded(out, clock.hours().count(), 2);
  out += ':';
  AppendPadded(out, clock.minutes().count(), 2);
  out += ':';
  AppendPadded(out, clock.seconds().count(), 2);
  out += '.';
  AppendPadded(out, clock.subseconds().count(), 3);
  out += 'Z';
  return out;
}

std::string TraceHeader(std::chrono::system_clock::time_point started) {
  return std::string(kTraceSessionHeader) + "\n# started " +
         UtcTimeText(started) + "\n";
}

std::string TraceLine(const TraceRecord& r) {
  char time[32];
  const auto end = std::to_chars(time, time + sizeof time, r.seconds,
                                 std::chars_format::fixed, kSecondsDecimals)
                       .ptr;
  std::string line(time, end);
  line += ' ';
  line += KindWord(r.kind);
  line += ' ';
  if (r.kind == TraceKind::kEvent) {
    line += std::to_string(r.event);
    line += ' ';
    line += QuoteBytes(EventName(r.event));
  } else {
    line += QuoteBytes(r.bytes);
  }
  return line;
}

std::vector<TraceRecord> ParseTrace(std::string_view text) {
  std::vector<TraceRecord> records;
  int session = 0;
  std::size_t line_number = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so the number in an error matches the line in the file.
    ++line_number;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view()
                                             : text.substr(newline + 1);
    // Lines that end in CRLF are read like those with LF alone.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested before comments are skipped, since the session header itself starts with '#'.
    if (line.starts_with(kTraceSessionHeader)) ++session;
    if (line.empty() || line.front() == '#') continue;
    records.push_back(ParseLine(line, line_number, session));
  }
  return records;
}

}  // namespace kolvar
