// The property file's text: parsing and writing it, its entries and its
// bounds. Reading and replacing the file itself is each platform's.
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

#include "base/byte_quoting.h"
#include "control/property_conversion.h"
#include "kolvar/error.h"
#include "kolvar/property_file.h"
#include "platform/common/property_file_bounds.h"

namespace kolvar {
namespace {

// Throws on every call, so the code after a failed check, such as the dereference of an empty
// optional in ParseValue, is not reached.
[[noreturn]] void Fail(const std::string& text) {
  throw Error(error_number::kFileError, text);
}

// A line or a value as an error quotes it: whole when short, else its
// start, so an error never carries megabytes.
std::string Excerpt(std::string_view text) {
  constexpr std::size_t kLongest = 80;
  // A text of 80 bytes is quoted whole; one of 81 becomes its first 80 bytes followed by "...(81
  // bytes)".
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
  // A carriage return is dropped at the end only, so lines ending in CR LF parse like those ending
  // in LF.
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Takes the first word off s and leaves the trimmed remainder in it: "Speed Long 9600" returns
// "Speed" and leaves "Long 9600". With no word left it returns an empty view, which Parse reports
// as a missing part.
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

// Keeps two failures apart for ParseValue: an empty optional means the number does not fit T, and
// std::invalid_argument means the text is not a number. For int16_t, "40000" gives the first and
// "12x" the second.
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

// The type word decides which alternative the value holds, and its case matters. The text is the
// whole remainder of the line, so a quoted String may contain blanks.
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
    // "1e39" is beyond the largest float and ends here, not as a malformed number.
    if (ec == std::errc::result_out_of_range) outside("single precision");
    // from_chars also accepts "inf" and "nan", which the isfinite test turns away.
    if (ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
      not_a("a number");
    }
    return value;
  }
  Fail(where + ": unknown type \"" + Excerpt(type) +
       "\" (use Boolean, Integer, Long, Single or String)");
}

// The case numbers follow the order of the alternatives in PropertyValue, and the words are those
// ParseValue compares against. Reordering the alternatives without changing this switch would save
// values under the wrong type.
std::string TypeName(const PropertyValue& value) {
  switch (value.index()) {
    case 0: return "Boolean";
    case 1: return "Integer";
    case 2: return "Long";
    case 3: return "Single";
    default: return "String";
  }
}

// Strings are quoted because ParseValue passes the text of a String through UnquoteBytes and
// refuses it when that fails.
std::string ValueText(const PropertyValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return QuoteBytes(*s);
  return ToText(value, "");
}

}  // namespace

void FailIfTooLargeToLoad(const std::string& path, std::size_t bytes,
                          bool size_known) {
  if (bytes <= PropertyFile::kMaxFileBytes) return;
  if (size_known) {
    Fail("Cannot load " + path + ": it is " + SizeText(bytes) +
         ", more than a property file may hold (" +
         SizeText(PropertyFile::kMaxFileBytes) + "); is it the right file?");
  }
  // Here bytes counts only what was read so far, so the message gives the limit and no size for
  // the file.
  Fail("Cannot load " + path + ": it holds more than a property file " +
       "may (" + SizeText(PropertyFile::kMaxFileBytes) +
       "); is it the right file?");
}

void FailIfTooLargeToSave(const std::string& path, std::size_t bytes) {
  // Never write a file that Load would refuse.
  if (bytes <= PropertyFile::kMaxFileBytes) return;
  Fail("Cannot save " + path + ": the properties take " + SizeText(bytes) +
       ", more than a property file may hold (" +
       SizeText(PropertyFile::kMaxFileBytes) + "); shorten the longest texts");
}

// Builds the entries in the order of the lines. The first bad line throws, so a caller gets either
// the complete set or an error, not a partly filled file.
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
  // A byte-order mark, which some editors on Windows write, is no part of
  // the first line.
  if (lines.starts_with("\xEF\xBB\xBF")) lines.remove_prefix(3);
  // The count also advances for blank and comment lines that are skipped below, so the number in
  // an error is the line's position in the file, starting at 1.
  for (int number = 1; !lines.empty(); ++number) {
    const std::size_t newline = lines.find('\n');
    const std::string_view line = lines.substr(0, newline);
    // The line is consumed before anything can skip it, so each round makes progress. A last line
    // without a newline takes all that is left.
    lines.remove_prefix(newline == std::string_view::npos ? lines.size()
                                                          : newline + 1);
    std::string_view rest = Trim(line);
    if (rest.empty() || rest.front() == '#') continue;
    const std::string where = source + ":" + std::to_string(number);
    // The order of these two calls matters, as each shortens rest: for "Name String" followed by a
    // quoted text, key is Name, type is String and rest is the quoted text.
    const std::string_view key = NextWord(rest);
    const std::string_view type = NextWord(rest);
    if (!IsKey(key) || type.empty() || rest.empty()) {
      Fail(where + ": expected \"Key Type Value\", found \"" +
           Excerpt(Trim(line)) + "\"");
    }
    const std::string key_where = where + ": \"" + Excerpt(key) + "\"";
    // Keys are compared byte for byte, so "Port" and "port" are two different keys.
    if (!keys.insert(key).second) Fail(key_where + " is stored twice");
    file.entries_.emplace_back(std::string(key),
                               ParseValue(type, rest, key_where));
  }
  return file;
}

// The heading starts with '#', so Parse skips it. Each entry becomes one line in the "Key Type
// Value" form that Parse expects.
std::string PropertyFile::ToText() const {
  std::string text = "# Kolvar control properties: key, type, value\n";
  for (const auto& [key, value] : entries_) {
    text += key + " " + TypeName(value) + " " + ValueText(value) + "\n";
  }
  return text;
}

// A stored value is returned with the type it was saved as, even where that differs from the type
// of default_value.
PropertyValue PropertyFile::ReadProperty(const std::string& key,
                                         const PropertyValue& default_value) {
  for (const auto& [existing, value] : entries_) {
    if (existing == key) return value;
  }
  return default_value;
}

// The old entry goes first, so a key is held at most once and a rewritten one moves to the end. A
// value equal to its default is not stored, and ReadProperty then answers with the default its
// caller passes.
void PropertyFile::WriteProperty(const std::string& key,
                                 const PropertyValue& value,
                                 const PropertyValue& default_value) {
  std::erase_if(entries_,
                [&](const auto& entry) { return entry.first == key; });
  // The comparison includes the type: an Integer 5 differs from a Long 5 and is stored.
  if (value != default_value) entries_.emplace_back(key, value);
}

}  // namespace kolvar
