#include "base/utf8_file.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#endif

namespace kolvar {

#ifdef _WIN32

namespace {

// Bytes that are not UTF-8 give nothing: a file created under a name with
// U+FFFD in it would be a file nobody asked for.
bool Utf16Of(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                    size, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size,
                             wide.data(), n) == n;
}

}  // namespace

std::FILE* OpenUtf8File(const std::string& path, const char* mode) {
  std::wstring wide_path;
  std::wstring wide_mode;
  if (!Utf16Of(path, wide_path) || !Utf16Of(mode, wide_mode)) {
    errno = EILSEQ;
    return nullptr;
  }
  return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

#else

std::FILE* OpenUtf8File(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

#endif

}  // namespace kolvar
