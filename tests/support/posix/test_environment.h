// The environment and the comma-decimal locales of the tests, on POSIX: the
// locales are built into the build tree (KOLVAR_LOCALE_DIR) and found
// through LOCPATH.
#pragma once

#include <cstdlib>

namespace kolvar::testing {

inline constexpr char kCommaLocale[] = "de_DE.UTF-8";
inline constexpr char kLatin1CommaLocale[] = "de_DE.ISO-8859-1";
inline constexpr char kLocaleDirectory[] = KOLVAR_LOCALE_DIR;

inline void SetEnvironment(const char* name, const char* value) {
  setenv(name, value, 1);
}
inline void UnsetEnvironment(const char* name) { unsetenv(name); }

}  // namespace kolvar::testing
