// The pauses between attempts to open a lost link again: 1 s, doubling after
// each failed attempt, never above 30 s.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kolvar {

inline constexpr int32_t kFirstReconnectPauseMs = 1000;
inline constexpr int32_t kLongestReconnectPauseMs = 30000;

// The pause that follows one that ended in a failed attempt.
constexpr int32_t NextReconnectPauseMs(int32_t pause_ms) {
  if (pause_ms < kFirstReconnectPauseMs) return kFirstReconnectPauseMs;
  if (pause_ms >= kLongestReconnectPauseMs / 2) return kLongestReconnectPauseMs;
  return std::min(pause_ms * 2, kLongestReconnectPauseMs);
}

}  // namespace kolvar
