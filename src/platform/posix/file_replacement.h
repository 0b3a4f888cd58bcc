// Replacing a file's whole contents on POSIX, so that a crash or a kill
// leaves the old file or the new one and nothing beside them.
//
// A path that is a symbolic link is saved through to the file it leads to,
// which must be a regular file (or not exist yet). The new contents are
// written into a nameless file in the target's directory (O_TMPFILE) where
// the file system has one, so a save killed while writing leaves nothing;
// only then is it given a temporary name, NAME.saving-XXXXXX, and renamed
// onto NAME. Where there is no nameless file it is written under that name
// from the start, and each save removes the temporaries that earlier, killed
// saves left (ours only: the exact pattern of temporary_name.h, a regular
// file of this user, not locked by a save in progress and not written in
// the last minute).
//
// A replaced file keeps its mode and owner; a new one gets the mode that the
// umask gives.
#pragma once

#include <string>
#include <string_view>

namespace kolvar::file_replacement {

struct Options {
  // False writes under a temporary name from the start, as on a file
  // system without nameless files.
  bool nameless = true;
};

// The file a save of PATH writes: PATH, or what its symbolic links lead to
// (existing or not). Throws kolvar::Error for a loop of links.
std::string FollowLinks(const std::string& path);

// Writes TEXT beside what PATH leads to, complete and flushed, under a
// temporary name, and returns that name (the first half of Replace).
std::string WriteBeside(const std::string& path, std::string_view text,
                        Options options = {});

// Replaces the contents of what PATH leads to by TEXT, atomically. Throws
// kolvar::Error (kFileError) saying what failed; the old file is then whole.
void Replace(const std::string& path, std::string_view text,
             Options options = {});

}  // namespace kolvar::file_replacement
