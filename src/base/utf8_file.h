// A file opened by a path that is UTF-8 on every system, as the control
// keeps its paths.
#pragma once

#include <cstdio>
#include <string>

namespace kolvar {

// std::fopen for a UTF-8 path. On Windows fopen would read the path in the
// ANSI code page, so it goes to _wfopen as UTF-16; elsewhere the path is
// bytes, passed on as they are. Null on failure, with errno set (EILSEQ
// for a path that is not UTF-8 on Windows).
std::FILE* OpenUtf8File(const std::string& path, const char* mode);

}  // namespace kolvar
