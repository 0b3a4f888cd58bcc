#include "platform/posix/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "kolvar/error.h"
#include "platform/common/temporary_name.h"

namespace kolvar::file_replacement {
namespace {

// As many as the kernel follows in one path.
constexpr int kMaxLinks = 40;

[[noreturn]] void Fail(const std::string& text) {
  throw Error(error_number::kFileError, text);
}

std::string OsError(const std::string& what, const std::string& path,
                    int code = errno) {
  return what + " " + path + ": " + std::strerror(code);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool Close() { return close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

std::string ReadLink(const std::string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) Fail(OsError("Cannot follow the symbolic link", path));
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// What a save writes to: where PATH leads, and the file it replaces.
struct Target {
  std::string path;
  std::optional<struct stat> old;
};

Target Examine(const std::string& path) {
  Target target{FollowLinks(path), std::nullopt};
  const std::string named =
      target.path == path ? path : path + " (a link to " + target.path + ")";
  struct stat st;
  if (stat(target.path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      Fail("Cannot save " + named +
           ": it is not a regular file (a directory or a device?); give "
           "the path of a file");
    }
    target.old = st;
  } else if (errno != ENOENT) {
    Fail(OsError("Cannot save", named));
  }
  return target;
}

// The complete new file, not yet in its place, locked while it is ours.
struct Temporary {
  Fd fd;
  std::string name;  // empty while it has none
};

Temporary Create(const Target& target, mode_t mode, bool nameless) {
#ifdef O_TMPFILE
  if (nameless) {
    const int fd = open(DirectoryOf(target.path).c_str(),
                        O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // Any refusal (a file system without them, an old kernel) is met again,
    // with its reason, by the named way.
    if (fd >= 0) return {Fd(fd), ""};
  }
#else
  (void)nameless;
#endif
  for (int attempt = 0;; ++attempt) {
    std::string name = TemporaryNameFor(target.path);
    const int fd = open(
        name.c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
    if (fd >= 0) return {Fd(fd), std::move(name)};
    if (errno != EEXIST || attempt == 100) {
      Fail(OsError("Cannot create a file beside", target.path));
    }
  }
}

// Links a nameless file under a temporary name (a link cannot replace a
// name, so the rename that follows does). False where /proc is missing.
bool GiveName(Temporary& temporary, const std::string& target) {
  const std::string self =
      "/proc/self/fd/" + std::to_string(temporary.fd.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryNameFor(target);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
      temporary.name = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void Unlink(const Temporary& temporary) {
  if (!temporary.name.empty()) unlink(temporary.name.c_str());
}

void WriteAll(const Temporary& temporary, std::string_view text,
              const std::string& target) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n =
        write(temporary.fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string error = OsError("Cannot write the new", target);
      Unlink(temporary);
      Fail(error);
    }
    written += static_cast<std::size_t>(n);
  }
}

// The old file's owner and group first (a change of owner may clear the
// set-id bits), then its mode. A saver who may not give the file its owner
// replaces it as its own, as a rename by anyone who may write the folder
// always could; the group is kept or the save fails, since the mode's group
// bits would then grant another group the file.
void KeepOwnerAndMode(const Temporary& temporary, const Target& target) {
  const struct stat& old = *target.old;
  const int fd = temporary.fd.get();
  struct stat now;
  if (fstat(fd, &now) != 0) now = old;
  std::string error;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (now.st_gid != old.st_gid &&
        fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      error = "Cannot save " + target.path + ": its group " +
              std::to_string(old.st_gid) + " cannot be kept (" +
              std::strerror(errno) +
              "); save it as its owner or as a member of that group";
    }
  }
  const bool own = fstat(fd, &now) == 0 && now.st_uid == old.st_uid;
  // Set-id bits belong to the owner who set them.
  const mode_t mode = old.st_mode & (own ? 07777 : 0777);
  if (error.empty() && (now.st_mode & 07777) != mode && fchmod(fd, mode) != 0) {
    error = "Cannot save " + target.path + ": its mode cannot be kept (" +
            std::strerror(errno) + ")";
  }
  if (!error.empty()) {
    Unlink(temporary);
    Fail(error);
  }
}

Temporary WriteTemporary(const Target& target, std::string_view text,
                         Options options) {
  // A new file gets what the umask leaves of 0666; a replaced one is
  // private until it has the old file's owner and mode.
  const mode_t mode = target.old ? 0600 : 0666;
  Temporary temporary = Create(target, mode, options.nameless);
  // Held until the file is in place, so no other save takes it for a
  // leftover; a lock that the file system refuses leaves only the age.
  (void)flock(temporary.fd.get(), LOCK_EX | LOCK_NB);
  WriteAll(temporary, text, target.path);
  if (target.old) KeepOwnerAndMode(temporary, target);
  if (fsync(temporary.fd.get()) != 0) {
    const std::string error = OsError("Cannot flush the new", target.path);
    Unlink(temporary);
    Fail(error);
  }
  if (temporary.name.empty() && !GiveName(temporary, target.path)) {
    return WriteTemporary(target, text, {.nameless = false});
  }
  return temporary;
}

void SyncDirectory(const std::string& path) {
  const int dir_fd =
      open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
}

// Housekeeping after a save: a failure here costs the caller nothing.
void RemoveLeftovers(const std::string& target) {
  const int dir_fd =
      open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* listing = fdopendir(dir_fd);
  if (listing == nullptr) {
    close(dir_fd);
    return;
  }
  const std::string base = BaseOf(target);
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = readdir(listing)) {
    if (!IsTemporaryName(entry->d_name, base)) continue;
    struct stat st;
    if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        now - st.st_mtime < kLeftoverSeconds) {
      continue;
    }
    const int fd =
        openat(dir_fd, entry->d_name,
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat opened;
    // A shared lock is refused while a save holds its exclusive one.
    if (fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev &&
        opened.st_ino == st.st_ino && flock(fd, LOCK_SH | LOCK_NB) == 0) {
      unlinkat(dir_fd, entry->d_name, 0);
    }
    close(fd);
  }
  closedir(listing);
}

}  // namespace

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return current;
    }
    if (links == kMaxLinks) {
      Fail("Cannot save " + path +
           ": its symbolic links lead round in a loop (or more than " +
           std::to_string(kMaxLinks) + " deep)");
    }
    std::string next = ReadLink(current);
    if (next.empty() || next.front() != '/') {
      const std::size_t slash = current.rfind('/');
      if (slash != std::string::npos)
        next = current.substr(0, slash + 1) + next;
    }
    current = std::move(next);
  }
}

std::string WriteBeside(const std::string& path, std::string_view text,
                        Options options) {
  return WriteTemporary(Examine(path), text, options).name;
}

void Replace(const std::string& path, std::string_view text, Options options) {
  const Target target = Examine(path);
  Temporary temporary = WriteTemporary(target, text, options);
  if (std::rename(temporary.name.c_str(), target.path.c_str()) != 0) {
    const std::string error =
        OsError("Cannot replace the property file", target.path);
    Unlink(temporary);
    Fail(error);
  }
  // The rename itself reaches the disk with the directory.
  SyncDirectory(target.path);
  temporary.fd.Close();
  RemoveLeftovers(target.path);
}

}  // namespace kolvar::file_replacement
