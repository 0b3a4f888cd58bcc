// Any bytes on the simulator's line, in pieces of any size, with any load:
// the same commands however the bytes are cut, and every reply is framed
// and says, to the control's own decoders, what the scale holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kolvar/constants.h"
#include "protocol/status_decoding.h"
#include "protocol/weight_decoding.h"
#include "sim/command_reader.h"
#include "sim/scale_model.h"

namespace {

using kolvar::sim::Seconds;

// The snapshot must be of the same moment as the reply, or a load still settling could make a
// correct reply look wrong.
void CheckReply(char command, const std::string& reply,
                const kolvar::sim::ScaleSnapshot& s) {
  // The shortest frame is LF, one character, CR and ETX. find() gives the first terminator, so one
  // anywhere before the end fails too: in a 4-byte reply it must stand at index 2.
  if (reply.size() < 4 || reply.front() != '\n' ||
      reply.find("\r\x03") != reply.size() - 2) {
    __builtin_trap();
  }
  if (std::string_view("ZUTSWHM").find(command) == std::string_view::npos) {
    if (reply != "\n?\r\x03") __builtin_trap();
    return;
  }
  if (reply.find('?') != std::string::npos) __builtin_trap();
  if (kolvar::ReadStatusReply(reply).chars != s.status_bytes) __builtin_trap();
  // Z, U, T and S are checked for their status only; W, H and M must also carry a weight line.
  if (std::string_view("WHM").find(command) == std::string_view::npos) return;
  const auto r = kolvar::ReadWeightReply(reply);
  if (!r || !r->has_line) __builtin_trap();
  if (!s.weight_shown) return;
  const double expected = command == 'W'   ? s.weight
                          : command == 'H' ? s.high_res_weight
                                           : s.metro_weight;
  // The tolerance is relative above 1 and absolute below it: 0.0002 at 200, but 0.000001 at 0.5.
  if (std::fabs(r->value - expected) >
      1e-6 * std::max(1.0, std::fabs(expected))) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kolvar::sim::ScaleModel model;
  model.SetSettleTime(Seconds(in.ConsumeIntegralInRange(0, 3)));
  model.PlaceLoad(in.ConsumeFloatingPointInRange(0.0, 200.0), Seconds(0));
  // At least 1, or the loop that cuts the input would never advance.
  const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 16);
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  kolvar::sim::CommandReader whole;
  const std::vector<char> expected = whole.Feed(bytes);
  kolvar::sim::CommandReader cut;
  std::vector<char> commands;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    for (const char c : cut.Feed(std::string_view(bytes).substr(at, piece))) {
      commands.push_back(c);
    }
  }
  if (commands != expected) __builtin_trap();

  Seconds now(0);
  for (const char command : commands) {
    // Time moves on with each command, so 12 commands span the longest settling time of 3 s.
    now += Seconds(0.25);
    const std::string reply = model.Answer(command, now);
    // Taken after the answer, so it includes whatever the command itself changed in the model.
    CheckReply(command, reply, model.Snapshot(now));
  }
  return 0;
}
