// Where the control records what crosses the wire: the bytes it sends in
// SendCommand, the bytes it takes in while collecting a reply, and the
// events it raises. A seam with no host behind it: the trace file is one
// sink, a test's list another.
#pragma once

#include <cstdint>
#include <string_view>

#include "trace/trace_format.h"

namespace kolvar {

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // kSent or kReceived. A failure throws; the control then stops tracing
  // and keeps the reason in TraceError.
  virtual void Bytes(TraceKind kind, std::string_view bytes) = 0;
  virtual void Event(int16_t code) = 0;
};

}  // namespace kolvar
