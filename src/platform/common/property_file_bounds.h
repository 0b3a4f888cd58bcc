// The size bounds of a property file, as each platform's reading and
// writing of it checks them.
#pragma once

#include <cstddef>
#include <string>

namespace kolvar {

// Throws kolvar::Error (kFileError) when a file of `bytes` is more than a
// property file may hold. `size_known` says whether `bytes` is the file's
// whole size (from its metadata) or what was read of it so far.
void FailIfTooLargeToLoad(const std::string& path, std::size_t bytes,
                          bool size_known);

// Throws kolvar::Error (kFileError) when the text to save would be more
// than Load accepts.
void FailIfTooLargeToSave(const std::string& path, std::size_t bytes);

}  // namespace kolvar
