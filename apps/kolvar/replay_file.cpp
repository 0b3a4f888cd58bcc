/*
 * Loads a recorded wire trace and prepares it for the replayed scale. ReadTraceFile reads the
 * whole file into memory under a size cap, closes it and parses the text; WireRecordsOf then
 * reduces the parsed records to the bytes that crossed the line. Every message it throws carries
 * the quoted path.
 */
#include "replay_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/byte_quoting.h"
#include "base/utf8_file.h"

namespace kolvar::app {
namespace {

// A day of a busy line is a few hundred megabytes; a replay is a case, not
// a day.
constexpr std::size_t kMaxTraceBytes = 64u * 1024 * 1024;

}  // namespace

std::vector<sim::WireRecord> WireRecordsOf(
    const std::vector<TraceRecord>& records) {
  std::vector<sim::WireRecord> wire;
  for (const TraceRecord& r : records) {
    if (r.kind == TraceKind::kEvent) continue;
    // The third field is the direction: true for received bytes, false for the other kind that
    // gets past the event check.
    wire.push_back({r.session, sim::Seconds(r.seconds),
                    r.kind == TraceKind::kReceived, r.bytes});
  }
  return wire;
}

std::vector<TraceRecord> ReadTraceFile(const std::string& path) {
  const std::string name = QuoteBytes(path);
  std::FILE* file = OpenUtf8File(path, "rb");
  if (file == nullptr) {
    throw std::runtime_error("cannot open the trace " + name + ": " +
                             std::strerror(errno));
  }
  std::string text;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, n);
    // The check follows each append, so memory never holds more than one 64 KiB buffer beyond the
    // cap. A file of exactly 64 MiB passes.
    if (text.size() > kMaxTraceBytes) {
      std::fclose(file);
      throw std::runtime_error("the trace " + name + " is larger than " +
                               std::to_string(kMaxTraceBytes >> 20) +
                               " MiB; cut out the part to replay");
    }
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  const int error = errno;
  std::fclose(file);
  if (failed) {
    throw std::runtime_error("cannot read the trace " + name + ": " +
                             std::strerror(error));
  }
  try {
    return ParseTrace(text);
  } catch (const std::invalid_argument& e) {
    // The parser's exception is turned into the runtime_error that callers are told to expect,
    // with the file's name put in front.
    throw std::runtime_error("the trace " + name + " does not read, at " +
                             e.what());
  }
}

}  // namespace kolvar::app
