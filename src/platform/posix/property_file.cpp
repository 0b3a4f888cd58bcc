// The property file on POSIX: read whole, replaced by a rename (see
// file_replacement.h).
#include "kolvar/property_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kolvar/error.h"
#include "platform/common/property_file_bounds.h"
#include "platform/posix/file_replacement.h"

namespace kolvar {
namespace {

[[noreturn]] void Fail(const std::string& text) {
  throw Error(error_number::kFileError, text);
}

std::string OsError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

PropertyFile PropertyFile::Load(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    Fail(OsError("Cannot open the property file", path));
  }
  if (!S_ISREG(st.st_mode)) {
    Fail("Cannot load " + path +
         ": it is not a file (a directory or a device?)");
  }
  FailIfTooLargeToLoad(path, static_cast<std::size_t>(st.st_size), true);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Fail(OsError("Cannot open the property file", path));
  // Read by hand: a stream would take a failed read for the end of the
  // file, and an unreadable file would load as an empty one.
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string error = OsError("Cannot read the property file", path);
      close(fd);
      Fail(error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked as it is read: the size stat gave may be no size at all (a
    // file in /proc) or grow meanwhile.
    if (text.size() > kMaxFileBytes) {
      close(fd);
      FailIfTooLargeToLoad(path, text.size(), false);
    }
  }
  close(fd);
  return Parse(text, path);
}

std::string PropertyFile::WriteBeside(const std::string& path) const {
  const std::string text = ToText();
  FailIfTooLargeToSave(path, text.size());
  return file_replacement::WriteBeside(path, text);
}

void PropertyFile::Save(const std::string& path) const {
  const std::string text = ToText();
  FailIfTooLargeToSave(path, text.size());
  file_replacement::Replace(path, text);
}

}  // namespace kolvar
