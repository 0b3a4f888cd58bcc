#include "saved_control.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string_view>

#include "kolvar/error.h"
#include "kolvar/property_file.h"

namespace kolvar::setup {
namespace {

// Hands the file's values to the control and remembers the key it asked
// for last: the one whose value it refused, when loading throws.
class KeyRecordingBag : public PropertyBag {
 public:
  explicit KeyRecordingBag(PropertyFile& file) : file_(file) {}
  PropertyValue ReadProperty(const std::string& key,
                             const PropertyValue& default_value) override {
    last_key = key;
    return file_.ReadProperty(key, default_value);
  }
  void WriteProperty(const std::string& key, const PropertyValue& value,
                     const PropertyValue& default_value) override {
    file_.WriteProperty(key, value, default_value);
  }
  std::string last_key;

 private:
  PropertyFile& file_;
};

// The number of the line that stores key, 0 when none does (the control
// refused its default then).
int LineOfKey(const std::string& path, const std::string& key) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  std::string_view lines = text;
  for (int number = 1; !lines.empty(); ++number) {
    const std::size_t newline = lines.find('\n');
    std::string_view line = lines.substr(0, newline);
    lines.remove_prefix(newline == std::string_view::npos ? lines.size()
                                                          : newline + 1);
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    if (line.starts_with(key) &&
        (line.size() == key.size() || line[key.size()] == ' ' ||
         line[key.size()] == '\t')) {
      return number;
    }
  }
  return 0;
}

}  // namespace

SavedControl LoadSavedControl(Host& host, const std::string& path) {
  SavedControl saved{path, std::make_unique<Kolvar>(host)};
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    saved.control->InitProperties();
    return saved;
  }
  PropertyFile file = PropertyFile::Load(path);
  KeyRecordingBag bag(file);
  // Said as a parse error says it: the file, the line and the key.
  auto where = [&] {
    const int line = LineOfKey(path, bag.last_key);
    return (line > 0 ? path + ":" + std::to_string(line) : path) + ": \"" +
           bag.last_key + "\": ";
  };
  try {
    saved.control->ReadProperties(bag);
  } catch (const Error& e) {
    throw Error(e.number(), where() + e.what());
  } catch (const std::exception& e) {
    throw Error(error_number::kInvalidPropertyValue, where() + e.what());
  }
  return saved;
}

void Save(const SavedControl& saved) {
  PropertyFile file;
  saved.control->WriteProperties(file);
  file.Save(saved.path);
}

}  // namespace kolvar::setup
