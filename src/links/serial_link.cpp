/*
 * Passes the link's operations on to the serial port component, which does the buffering. Opening
 * succeeds or fails within the call, so Begin never reports an attempt under way.
 */
#include "links/serial_link.h"

#include "base/scope_exit.h"

namespace kolvar {

std::string SerialLink::Discard() {
  port_.SetInBufferCount(0);
  return std::string();
}

bool SerialLink::Send(const std::string& bytes) {
  port_.SetOutBufferCount(0);
  port_.SetOutput(bytes);
  return true;
}

int32_t SerialLink::BytesWaiting() { return port_.InBufferCount(); }

// InputLen bounds one Input only, so it is put back to "everything" at
// once, also when the Input fails.
void SerialLink::Take(std::size_t most, std::string& buffer) {
  const int16_t waiting = port_.InBufferCount();
  if (waiting <= 0 || static_cast<std::size_t>(waiting) <= most) {
    buffer += port_.Input();
    return;
  }
  // Here most is below waiting, so the cast fits int16_t. With 9 bytes waiting and most 4,
  // InputLen limits this Input to 4.
  port_.SetInputLen(static_cast<int16_t>(most));
  ScopeExit whole([this] { port_.SetInputLen(0); });
  buffer += port_.Input();
}

bool SerialLink::Open(LinkOpening& opening) {
  try {
    // Inside the try, so a failing close is also told as a local failure.
    Close();
    port_.SetPortOpen(true);
    port_.SetOutBufferCount(0);
    return true;
  } catch (const std::exception& e) {
    opening.Failed(Failure::Stage::kLocal, e);
    return false;
  }
}

void SerialLink::Close() {
  if (port_.PortOpen()) port_.SetPortOpen(false);
}

Link::Progress SerialLink::Begin(LinkOpening& opening) {
  return Open(opening) ? Progress::kOpen : Progress::kFailed;
}

}  // namespace kolvar
