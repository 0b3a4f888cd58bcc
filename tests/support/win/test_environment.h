// The environment and the comma-decimal locales of the tests, on Windows:
// the C runtime's own German locales.
#pragma once

#include <stdlib.h>

namespace kolvar::testing {

inline constexpr char kCommaLocale[] = "German_Germany.1252";
inline constexpr char kLatin1CommaLocale[] = "German_Germany.1252";
inline constexpr char kLocaleDirectory[] = "the C runtime";

inline void SetEnvironment(const char* name, const char* value) {
  _putenv_s(name, value);
}
// An empty value removes the variable.
inline void UnsetEnvironment(const char* name) { _putenv_s(name, ""); }

}  // namespace kolvar::testing
