// Bytes of the TQS framing, shared by the control and the scale simulator.
// A command is one letter and CR; a reply is LF, its lines, and CR ETX.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvar::tqs {

inline constexpr char kLf = '\x0A';
inline constexpr char kCr = '\x0D';
inline constexpr char kEtx = '\x03';
inline constexpr std::string_view kTerminator = "\x0D\x03";
inline constexpr std::string_view kLineBreak = "\x0D\x0A";

// A collection that has gathered this much without a terminator is given up.
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;

inline std::string Command(char letter) { return std::string{letter, kCr}; }

}  // namespace kolvar::tqs
