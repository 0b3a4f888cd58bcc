// The name a save gives the new file beside the old one until it takes the
// old one's place, FILE.saving-XXXXXX, on every platform: distinct enough
// that a later save may take one of that exact form, old and unheld, for a
// leftover of a save that was killed, and never for a file of the user's
// (FILE.backup, FILE.old).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kolvar {

// A save holds its temporary from the moment it makes it; one younger than
// this may be in the instant before, so it is never taken for a leftover.
inline constexpr std::time_t kLeftoverSeconds = 60;

// A fresh temporary name beside PATH (six random letters and digits).
std::string TemporaryNameFor(const std::string& path);

// True for a name that a save of the file named BASE gives its temporary.
bool IsTemporaryName(std::string_view name, std::string_view base);

}  // namespace kolvar
