#include "platform/posix/marked_input.h"

#include <algorithm>

#include "kolvar/serial_port.h"

namespace kolvar {

namespace {
constexpr char kMark = '\xFF';

void Note(std::vector<int16_t>& events, int16_t code) {
  if (std::find(events.begin(), events.end(), code) == events.end()) {
    events.push_back(code);
  }
}
}  // namespace

MarkedInput DecodeMarkedInput(std::string_view bytes, bool parity_checked) {
  MarkedInput out;
  out.data.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != kMark) {
      out.data += bytes[i++];
      continue;
    }
    const std::size_t left = bytes.size() - i;
    if (left == 1 || (left == 2 && bytes[i + 1] == '\0')) {
      out.pending = std::string(bytes.substr(i));
      break;
    }
    if (bytes[i + 1] == kMark) {
      out.data += kMark;
      i += 2;
    } else if (bytes[i + 1] == '\0') {
      // The character received in error is dropped: it is not data.
      Note(out.events, bytes[i + 2] == '\0'
                           ? SerialPort::kEventBreak
                           : (parity_checked ? SerialPort::kEventRxParity
                                             : SerialPort::kEventFrame));
      i += 3;
    } else {
      // Not a mark the line discipline makes; keep the bytes as they came.
      out.data += kMark;
      ++i;
    }
  }
  return out;
}

}  // namespace kolvar
