// The control's wire trace: the file TraceFile names, and the records of
// the bytes and events that pass.
#include <exception>

#include "control/kolvar_impl.h"
#include "trace/trace_file.h"

namespace kolvar {

// An empty path closes the trace. A file that cannot be opened throws and
// leaves the trace as it was.
void Kolvar::Impl::OpenTrace(const std::string& path) {
  if (path.empty()) {
    trace_.reset();
  } else if (path != trace_file_ || !trace_) {
    auto file = std::make_unique<TraceFileSink>(
        path, [this] { return SteadySeconds(); });
    trace_ = std::move(file);
  }
  trace_file_ = path;
  trace_error_.clear();
  trace_from_store_ = false;
}

void Kolvar::Impl::NameTrace(const std::string& path) {
  trace_.reset();
  trace_file_ = path;
  trace_error_.clear();
  trace_from_store_ = !path.empty();
}

// A named trace that cannot be opened says why in TraceError and is not
// tried again until TraceFile is set anew. One that a loaded control names
// opens only where the program allows it: a saved control from elsewhere
// could otherwise make this one append to any file its author chose.
void Kolvar::Impl::OpenNamedTrace() {
  if (trace_ || trace_file_.empty() || !trace_error_.empty()) return;
  if (trace_from_store_ && !stored_trace_allowed_) {
    trace_error_ = "Not opened: the trace file " + trace_file_ +
                   " was named by a loaded control, and the program does "
                   "not open such a trace (set TraceFile to trace)";
    return;
  }
  try {
    OpenTrace(trace_file_);
  } catch (const std::exception& e) {
    trace_error_ = e.what();
  }
}

void Kolvar::Impl::AllowTraceFromStore(bool allowed) {
  stored_trace_allowed_ = allowed;
  // A trace held back until now opens at the next traffic.
  if (allowed && trace_from_store_ && !trace_) trace_error_.clear();
}

void Kolvar::Impl::SetTraceFile(const std::string& value) {
  OpenTrace(value);
  NotifyChanged("TraceFile");
}

// A trace that fails stops, and says why in TraceError: the scale's traffic
// goes on without it.
void Kolvar::Impl::TraceBytes(TraceKind kind, std::string_view bytes) {
  if (bytes.empty()) return;
  OpenNamedTrace();
  if (!trace_) return;
  try {
    trace_->Bytes(kind, bytes);
  } catch (const std::exception& e) {
    trace_error_ = e.what();
    trace_.reset();
  }
}

void Kolvar::Impl::TraceEvent(int16_t code) {
  OpenNamedTrace();
  if (!trace_) return;
  try {
    trace_->Event(code);
  } catch (const std::exception& e) {
    trace_error_ = e.what();
    trace_.reset();
  }
}

}  // namespace kolvar
