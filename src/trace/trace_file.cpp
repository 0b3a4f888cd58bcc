/*
 * Appends one session of wire records to a file. The constructor opens it, notes the clock's start
 * and writes the header; afterwards Bytes and Event build records that Write stamps, formats and
 * flushes one by one. A failed open or write throws an Error with the path and the system's
 * reason.
 */
#include "trace/trace_file.h"

#include <cerrno>
#include <cstring>

#include "base/byte_quoting.h"
#include "base/utf8_file.h"
#include "kolvar/error.h"

namespace kolvar {
namespace {

[[noreturn]] void FileFailed(const std::string& what, const std::string& path,
                             int error) {
  throw Error(error_number::kFileError, what + " the trace file " +
                                            QuoteBytes(path) + ": " +
                                            std::strerror(error));
}

#ifdef _WIN32
// Binary: the lines end with LF alone, as the replay reads them everywhere.
constexpr const char* kAppendMode = "ab";
#else
// "e": not inherited by programs the host starts.
constexpr const char* kAppendMode = "ae";
#endif

}  // namespace

TraceFileSink::TraceFileSink(const std::string& path,
                             std::function<double()> clock)
    : path_(path), clock_(std::move(clock)) {
  file_ = OpenUtf8File(path, kAppendMode);
  if (file_ == nullptr) FileFailed("Cannot open", path, errno);
  start_ = clock_();
  const std::string header = TraceHeader(std::chrono::system_clock::now());
  if (std::fputs(header.c_str(), file_) < 0 || std::fflush(file_) != 0) {
    // errno is saved first because fclose may change it. The file is closed here since the
    // destructor does not run when a constructor throws.
    const int error = errno;
    std::fclose(file_);
    FileFailed("Cannot write", path, error);
  }
}

TraceFileSink::~TraceFileSink() { std::fclose(file_); }

void TraceFileSink::Bytes(TraceKind kind, std::string_view bytes) {
  TraceRecord r;
  r.kind = kind;
  r.bytes = std::string(bytes);
  Write(r);
}

void TraceFileSink::Event(int16_t code) {
  TraceRecord r;
  r.kind = TraceKind::kEvent;
  r.event = code;
  Write(r);
}

void TraceFileSink::Write(const TraceRecord& record) {
  TraceRecord r = record;
  // Times count from the session's start: a clock at 12.5 on opening and 14.0 now gives 1.5.
  r.seconds = clock_() - start_;
  const std::string line = TraceLine(r) + "\n";
  if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) {
    FileFailed("Cannot write", path_, errno);
  }
}

}  // namespace kolvar
