#include "trace/wire_trace.h"

#include <exception>

#include "trace/trace_file.h"

namespace kolvar {

WireTrace::WireTrace(std::function<double()> clock)
    : clock_(std::move(clock)) {}

void WireTrace::Open(const std::string& path) {
  if (path.empty()) {
    sink_.reset();
  } else if (path != file_ || !sink_) {
    sink_ = std::make_unique<TraceFileSink>(path, clock_);
  }
  file_ = path;
  error_.clear();
  from_store_ = false;
}

void WireTrace::Name(const std::string& path) {
  sink_.reset();
  file_ = path;
  error_.clear();
  from_store_ = !path.empty();
}

// A named trace that cannot be opened says why in error() and is not tried
// again until the file is set anew. One that a loaded control names opens
// only where the program allows it: a saved control from elsewhere could
// otherwise make this one append to any file its author chose.
void WireTrace::OpenNamed() {
  if (sink_ || file_.empty() || !error_.empty()) return;
  if (from_store_ && !store_allowed_) {
    error_ = "Not opened: the trace file " + file_ +
             " was named by a loaded control, and the program does not open "
             "such a trace (set TraceFile to trace)";
    return;
  }
  try {
    Open(file_);
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

void WireTrace::AllowFromStore(bool allowed) {
  store_allowed_ = allowed;
  // A trace held back until now opens at the next traffic.
  if (allowed && from_store_ && !sink_) error_.clear();
}

void WireTrace::Bytes(TraceKind kind, std::string_view bytes) {
  if (bytes.empty()) return;
  OpenNamed();
  if (!sink_) return;
  try {
    sink_->Bytes(kind, bytes);
  } catch (const std::exception& e) {
    error_ = e.what();
    sink_.reset();
  }
}

void WireTrace::Event(int16_t code) {
  OpenNamed();
  if (!sink_) return;
  try {
    sink_->Event(code);
  } catch (const std::exception& e) {
    error_ = e.what();
    sink_.reset();
  }
}

}  // namespace kolvar
