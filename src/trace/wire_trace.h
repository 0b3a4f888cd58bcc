// The control's wire trace as a part of its own: the file TraceFile names,
// whether it may open, why it stopped, and the records of the bytes and
// events that pass. It never throws while recording: the scale's traffic
// goes on without a trace that fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "trace/trace_sink.h"

namespace kolvar {

class WireTrace final : public TraceSink {
 public:
  // clock: seconds on a clock that never steps back, read when a file opens.
  explicit WireTrace(std::function<double()> clock);

  // An empty path closes the trace. A file that cannot be opened throws and
  // leaves the trace as it was.
  void Open(const std::string& path);
  // Loading only names the file: it is opened at the first traffic, so a
  // saved control opens no file in design mode or before it talks, and
  // only where the program allows a loaded trace (AllowFromStore).
  void Name(const std::string& path);
  void AllowFromStore(bool allowed);
  // Records into another sink from now on (a test's list).
  void UseSink(std::unique_ptr<TraceSink> sink) { sink_ = std::move(sink); }

  const std::string& file() const { return file_; }
  const std::string& error() const { return error_; }

  // A record that fails stops the trace and keeps the reason in error().
  void Bytes(TraceKind kind, std::string_view bytes) override;
  void Event(int16_t code) override;

 private:
  void OpenNamed();

  std::function<double()> clock_;
  std::string file_;
  std::string error_;
  std::unique_ptr<TraceSink> sink_;
  // The file came from a loaded control, not from the program.
  bool from_store_ = false;
  bool store_allowed_ = false;
};

}  // namespace kolvar
