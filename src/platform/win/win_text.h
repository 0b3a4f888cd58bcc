// Texts across the Windows API: UTF-8 inside the control, UTF-16 for the
// system, and the system's own words for an error code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kolvar {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
// A path for the system, or nothing when it is not UTF-8: a file named with
// U+FFFD in place of the bytes would be a file nobody asked for.
std::optional<std::wstring> Utf8PathToWide(std::string_view path);

// The system's text for a GetLastError() or WSAGetLastError() code, without
// its final full stop and line end: "Access is denied". Falls back to
// "error N" where the system has no text.
std::string SystemErrorText(unsigned long code);

}  // namespace kolvar
