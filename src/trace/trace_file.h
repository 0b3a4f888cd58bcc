// The trace sink that writes the wire trace's line format into a file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "trace/trace_sink.h"

namespace kolvar {

class TraceFileSink final : public TraceSink {
 public:
  // Opens the file for appending, so a trace already there is kept, and
  // starts a session with its header. clock: seconds on a clock that never
  // steps back. Throws kolvar::Error (file error) saying why it cannot.
  TraceFileSink(const std::string& path, std::function<double()> clock);
  ~TraceFileSink() override;
  TraceFileSink(const TraceFileSink&) = delete;
  TraceFileSink& operator=(const TraceFileSink&) = delete;

  // Each line is flushed as it is written: a trace is read most when the
  // program that wrote it did not end well.
  void Bytes(TraceKind kind, std::string_view bytes) override;
  void Event(int16_t code) override;

 private:
  void Write(const TraceRecord& record);

  std::string path_;
  std::function<double()> clock_;
  double start_ = 0;
  std::FILE* file_ = nullptr;
};

}  // namespace kolvar
