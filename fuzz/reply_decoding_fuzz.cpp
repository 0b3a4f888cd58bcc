// Any bytes as a reply: the decoders never crash, never read past the
// reply, never yield an infinite or NaN weight, and fail only by the
// overflow error they document.
#include <cmath>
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
    // A weight is a finite number, or an overflow.
    const auto weight = kolvar::ReadWeightReply(reply);
    if (weight && !std::isfinite(weight->value)) __builtin_trap();
    if (!std::isfinite(kolvar::ReadNumber(reply))) __builtin_trap();
  } catch (const kolvar::Error& e) {
    if (e.number() != kolvar::error_number::kOverflow) __builtin_trap();
  }
  return 0;
}
