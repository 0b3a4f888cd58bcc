#include <windows.h>

#include "kolvar/win_host.h"

namespace kolvar {

double SecondsSinceLocalMidnight() {
  FILETIME utc;
  FILETIME local;
  GetSystemTimeAsFileTime(&utc);
  FileTimeToLocalFileTime(&utc, &local);
  // 100-nanosecond ticks since 1601-01-01, a local midnight; days have no
  // leap seconds here.
  const unsigned long long ticks =
      (static_cast<unsigned long long>(local.dwHighDateTime) << 32) |
      local.dwLowDateTime;
  constexpr unsigned long long kTicksPerDay = 864000000000ULL;
  return static_cast<double>(ticks % kTicksPerDay) / 1e7;
}

}  // namespace kolvar
