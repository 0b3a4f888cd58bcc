// The property file on Windows: read whole, replaced with ReplaceFileW (or
// moved into place when there is no old file).
#include "kolvar/property_file.h"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "base/byte_quoting.h"
#include "kolvar/error.h"
#include "platform/common/property_file_bounds.h"
#include "platform/common/temporary_name.h"
#include "platform/win/win_text.h"

namespace kolvar {
namespace {

[[noreturn]] void Fail(const std::string& text) {
  throw Error(error_number::kFileError, text);
}

std::string OsError(const std::string& what, const std::string& path,
                    DWORD code = GetLastError()) {
  return what + " " + path + ": " + SystemErrorText(code);
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool Close() {
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// The path as the system takes it; the control's paths are UTF-8.
std::wstring SystemPath(const std::string& what, const std::string& path) {
  std::optional<std::wstring> wide = Utf8PathToWide(path);
  if (!wide) {
    Fail(what + " " + QuoteBytes(path) +
         ": the path is not UTF-8 (paths are UTF-8 on every system)");
  }
  return std::move(*wide);
}

// The path as the system's own final name gives it, without the "\\?\"
// prefix of that name where a plain path says the same.
std::string PlainPath(std::wstring_view final_name) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  if (final_name.starts_with(kUnc)) {
    return "\\\\" + WideToUtf8(final_name.substr(kUnc.size()));
  }
  if (final_name.starts_with(kLocal)) {
    return WideToUtf8(final_name.substr(kLocal.size()));
  }
  return WideToUtf8(final_name);
}

// What a save of PATH writes to: PATH, or the file that a symbolic link (a
// reparse point) at PATH leads to, as editors save through a link; the link
// stays a link.
std::string SaveTarget(const std::string& path) {
  const std::wstring wide = SystemPath("Cannot save", path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return path;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    Fail("Cannot save " + path +
         ": it is a directory; give the path of a file");
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  Handle target(CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (target.get() == INVALID_HANDLE_VALUE) {
    Fail(OsError("Cannot save", path) +
         " (a link whose target cannot be opened?)");
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(target.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(target.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Fail("Cannot save " + path +
         ": it is a link to something that is not a file (a directory or a "
         "device?); give the path of a file");
  }
  std::wstring final_name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(
        target.get(), final_name.data(), static_cast<DWORD>(final_name.size()),
        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) Fail(OsError("Cannot follow the link", path));
    if (n < final_name.size()) {
      final_name.resize(n);
      return PlainPath(final_name);
    }
    final_name.resize(n);
  }
}

// Housekeeping after a save: the temporaries of saves that were killed
// before they put theirs in place. One of the exact pattern, a plain file,
// written more than a minute ago; one that a save is writing cannot be
// deleted, since that save holds it unshared. A failure here costs the
// caller nothing.
void RemoveLeftovers(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string dir =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::wstring base = Utf8ToWide(path.substr(dir.size()));
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW(Utf8ToWide(path + ".saving-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
           t.dwLowDateTime;
  };
  constexpr unsigned long long kTicksPerSecond = 10000000;
  do {
    const bool plain_file =
        (found.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    const bool old = ticks(now_time) > ticks(found.ftLastWriteTime) +
                                           kLeftoverSeconds * kTicksPerSecond;
    const std::string name = WideToUtf8(found.cFileName);
    if (plain_file && old && IsTemporaryName(name, WideToUtf8(base))) {
      DeleteFileW(Utf8ToWide(dir + name).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

PropertyFile PropertyFile::Load(const std::string& path) {
  const std::wstring wide = SystemPath("Cannot open the property file", path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    Fail(OsError("Cannot open the property file", path));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Fail("Cannot load " + path + ": it is not a file (a directory?)");
  }
  Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    Fail(OsError("Cannot open the property file", path));
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    Fail("Cannot load " + path + ": it is not a file (a device?)");
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size)) {
    FailIfTooLargeToLoad(path, static_cast<std::size_t>(size.QuadPart), true);
  }
  // A failed read is an error, never the end of the file: an unreadable
  // file must not load as an empty one.
  std::string text;
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      Fail(OsError("Cannot read the property file", path));
    }
    if (n == 0) break;
    text.append(buffer, n);
    // Checked as it is read too: the file may grow meanwhile.
    FailIfTooLargeToLoad(path, text.size(), false);
  }
  return Parse(text, path);
}

std::string PropertyFile::WriteBeside(const std::string& given) const {
  const std::string text = ToText();
  FailIfTooLargeToSave(given, text.size());
  const std::string path = SaveTarget(given);
  for (int attempt = 0;; ++attempt) {
    const std::string temp = TemporaryNameFor(path);
    const std::wstring wide = Utf8ToWide(temp);
    // Unshared while it is written: no other save can open or remove it.
    Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS && attempt < 100) continue;
      Fail(OsError("Cannot create a file beside", path, code));
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()),
                  &written, nullptr) &&
        written == text.size() && FlushFileBuffers(file.get());
    const DWORD code = GetLastError();
    if (!file.Close() || !ok) {
      DeleteFileW(wide.c_str());
      Fail(OsError("Cannot write", temp, code));
    }
    return temp;
  }
}

void PropertyFile::Save(const std::string& given) const {
  const std::string temp = WriteBeside(given);
  const std::string path = SaveTarget(given);
  const std::wstring target = Utf8ToWide(path);
  const std::wstring source = Utf8ToWide(temp);
  // ReplaceFileW keeps the old file's attributes and security; it needs an
  // old file, so a first save moves the new one into place.
  bool ok = ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  DWORD code = ok ? ERROR_SUCCESS : GetLastError();
  // No old file to replace, or (1176, 1177) one that ReplaceFileW has moved
  // aside or removed already while the new one kept its temporary name,
  // which is then the only copy: the new file is moved into place.
  if (!ok && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
              code == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
              code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)) {
    ok = MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    const DWORD move_code = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
                code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)) {
      // Never deleted: it holds the properties now.
      Fail(OsError("Cannot put the new property file in place of", path,
                   move_code) +
           "; the properties are in " + temp);
    }
    code = move_code;
  }
  if (!ok) {
    DeleteFileW(source.c_str());
    Fail(OsError("Cannot replace the property file", path, code));
  }
  RemoveLeftovers(path);
}

}  // namespace kolvar
