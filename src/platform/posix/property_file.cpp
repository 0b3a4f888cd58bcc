#include "kolvar/property_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>

#include "base/byte_quoting.h"
#include "control/property_conversion.h"
#include "kolvar/error.h"

namespace kolvar {
namespace {

[[noreturn]] void Fail(const std::string& text) {
  throw Error(error_number::kFileError, text);
}

// A line or a value as an error quotes it: whole when short, else its
// start, so an error never carries megabytes.
std::string Excerpt(std::string_view text) {
  constexpr std::size_t kLongest = 80;
  if (text.size() <= kLongest) return std::string(text);
  return std::string(text.substr(0, kLongest)) + "...(" +
         std::to_string(text.size()) + " bytes)";
}

std::string SizeText(std::size_t bytes) {
  return std::to_string(bytes) + " bytes";
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string_view NextWord(std::string_view& s) {
  s = Trim(s);
  const std::size_t end = s.find_first_of(" \t");
  const std::string_view word = s.substr(0, end);
  s = end == std::string_view::npos ? std::string_view() : Trim(s.substr(end));
  return word;
}

// ASCII letters and digits only, whatever letters the locale knows.
bool IsKey(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          (c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return true;
}

template <typename T>
std::optional<T> ParseInteger(std::string_view text) {
  long long value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Well-formed but too large for any integer: outside the type too.
    return std::nullopt;
  }
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument("not an integer");
  }
  if (value < std::numeric_limits<T>::min() ||
      value > std::numeric_limits<T>::max()) {
    return std::nullopt;
  }
  return static_cast<T>(value);
}

PropertyValue ParseValue(std::string_view type, std::string_view text,
                         const std::string& where) {
  auto not_a = [&](const char* what) {
    Fail(where + ": \"" + Excerpt(text) + "\" is not " + what);
  };
  auto outside = [&](const char* range) {
    Fail(where + ": " + Excerpt(text) + " is outside the type " +
         std::string(type) + " (" + range + ")");
  };
  if (type == "String") {
    auto bytes = UnquoteBytes(text);
    if (!bytes) not_a("a text in double quotes (escapes: \\\" \\\\ \\xHH)");
    return *bytes;
  }
  if (type == "Boolean") {
    if (text == "True") return true;
    if (text == "False") return false;
    not_a("True or False");
  }
  if (type == "Integer" || type == "Long") {
    try {
      if (type == "Integer") {
        auto v = ParseInteger<int16_t>(text);
        if (!v) outside("-32768 to 32767");
        return *v;
      }
      auto v = ParseInteger<int32_t>(text);
      if (!v) outside("-2147483648 to 2147483647");
      return *v;
    } catch (const std::invalid_argument&) {
      not_a("a whole number");
    }
  }
  if (type == "Single") {
    float value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) outside("single precision");
    if (ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
      not_a("a number");
    }
    return value;
  }
  Fail(where + ": unknown type \"" + Excerpt(type) +
       "\" (use Boolean, Integer, Long, Single or String)");
}

std::string TypeName(const PropertyValue& value) {
  switch (value.index()) {
    case 0: return "Boolean";
    case 1: return "Integer";
    case 2: return "Long";
    case 3: return "Single";
    default: return "String";
  }
}

std::string ValueText(const PropertyValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return QuoteBytes(*s);
  return ToText(value, "");
}

std::string OsError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

PropertyFile PropertyFile::Parse(const std::string& text,
                                 const std::string& source) {
  if (text.size() > kMaxFileBytes) {
    Fail(source + ": " + SizeText(text.size()) +
         " is more than a property file may hold (" + SizeText(kMaxFileBytes) +
         "); is it the right file?");
  }
  PropertyFile file;
  // Keys seen so far, as views into text, so a long file costs no quadratic
  // search for a key stored twice.
  std::unordered_set<std::string_view> keys;
  std::string_view lines = text;
  for (int number = 1; !lines.empty(); ++number) {
    const std::size_t newline = lines.find('\n');
    const std::string_view line = lines.substr(0, newline);
    lines.remove_prefix(newline == std::string_view::npos ? lines.size()
                                                          : newline + 1);
    std::string_view rest = Trim(line);
    if (rest.empty() || rest.front() == '#') continue;
    const std::string where = source + ":" + std::to_string(number);
    const std::string_view key = NextWord(rest);
    const std::string_view type = NextWord(rest);
    if (!IsKey(key) || type.empty() || rest.empty()) {
      Fail(where + ": expected \"Key Type Value\", found \"" +
           Excerpt(Trim(line)) + "\"");
    }
    const std::string key_where = where + ": \"" + Excerpt(key) + "\"";
    if (!keys.insert(key).second) Fail(key_where + " is stored twice");
    file.entries_.emplace_back(std::string(key),
                               ParseValue(type, rest, key_where));
  }
  return file;
}

PropertyFile PropertyFile::Load(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    Fail(OsError("Cannot open the property file", path));
  }
  if (!S_ISREG(st.st_mode)) {
    Fail("Cannot load " + path +
         ": it is not a file (a directory or a device?)");
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
    Fail("Cannot load " + path + ": it is " +
         SizeText(static_cast<std::size_t>(st.st_size)) +
         ", more than a property file may hold (" + SizeText(kMaxFileBytes) +
         "); is it the right file?");
  }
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
      Fail("Cannot load " + path + ": it holds more than a property file " +
           "may (" + SizeText(kMaxFileBytes) + "); is it the right file?");
    }
  }
  close(fd);
  return Parse(text, path);
}

std::string PropertyFile::ToText() const {
  std::string text = "# Kolvar control properties: key, type, value\n";
  for (const auto& [key, value] : entries_) {
    text += key + " " + TypeName(value) + " " + ValueText(value) + "\n";
  }
  return text;
}

std::string PropertyFile::WriteBeside(const std::string& path) const {
  const std::string text = ToText();
  // Never write a file that Load would refuse.
  if (text.size() > kMaxFileBytes) {
    Fail("Cannot save " + path + ": the properties take " +
         SizeText(text.size()) + ", more than a property file may hold (" +
         SizeText(kMaxFileBytes) + "); shorten the longest texts");
  }
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) Fail(OsError("Cannot create a file beside", path));
  struct stat old;
  if (stat(path.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string error = OsError("Cannot write", temp);
      close(fd);
      unlink(temp.c_str());
      Fail(error);
    }
    written += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    const std::string error = OsError("Cannot flush", temp);
    unlink(temp.c_str());
    Fail(error);
  }
  return temp;
}

void PropertyFile::Save(const std::string& path) const {
  const std::string temp = WriteBeside(path);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string error = OsError("Cannot replace the property file", path);
    unlink(temp.c_str());
    Fail(error);
  }
  // The rename itself reaches the disk with the directory.
  const std::size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
}

PropertyValue PropertyFile::ReadProperty(const std::string& key,
                                         const PropertyValue& default_value) {
  for (const auto& [existing, value] : entries_) {
    if (existing == key) return value;
  }
  return default_value;
}

void PropertyFile::WriteProperty(const std::string& key,
                                 const PropertyValue& value,
                                 const PropertyValue& default_value) {
  std::erase_if(entries_,
                [&](const auto& entry) { return entry.first == key; });
  if (value != default_value) entries_.emplace_back(key, value);
}

}  // namespace kolvar
