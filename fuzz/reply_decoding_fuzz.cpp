// Any bytes as a reply: the decoders never crash, never read past the
// reply, and fail only by the overflow error they document.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kolvar/error.h"
#include "protocol/number_reading.h"
#include "protocol/status_decoding.h"
#include "protocol/weight_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const kolvar::StatusReading status = kolvar::ReadStatusReply(reply);
  if (status.chars.size() == 1 || status.chars.size() > 3) __builtin_trap();
  try {
    kolvar::ReadWeightReply(reply);
    kolvar::ReadNumber(reply);
  } catch (const kolvar::Error& e) {
    if (e.number() != kolvar::error_number::kOverflow) __builtin_trap();
  }
  return 0;
}
