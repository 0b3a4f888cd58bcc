// A property store kept in a text file that a person can read and edit: one
// property a line, as its key, its type and its value, for example
//
//   # Kolvar control properties
//   CommPort Integer 3
//   Settings String "19200,N,8,1"
//   Wt Single 12.34
//   PortOpen Boolean True
//
// Types: Boolean (True/False), Integer (16-bit), Long (32-bit), Single, and
// String (in double quotes; \" \\ and \xHH escapes, so any byte survives).
// Blank lines and lines starting with # are ignored. A value equal to its
// default is not stored.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kolvar/export.h"
#include "kolvar/property_bag.h"

namespace kolvar {

class KOLVAR_PLATFORM_API PropertyFile : public PropertyBag {
 public:
  // A control's properties take a few kilobytes; a file far beyond that is
  // refused before it can exhaust memory.
  static constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;

  PropertyFile() = default;

  // Reads a whole file; a file that does not parse, or is larger than
  // kMaxFileBytes, throws kolvar::Error naming the file, the line and the
  // key. Nothing is half-loaded.
  static PropertyFile Load(const std::string& path);
  static PropertyFile Parse(const std::string& text,
                            const std::string& source = "properties");

  // Replaces the file atomically: written beside it, flushed to disk, then
  // renamed over it, so a crash leaves either the old file or the new one.
  // On POSIX a path that is a symbolic link is saved through to the regular
  // file it leads to, which keeps its mode and owner, and a save killed
  // half-way leaves no copy behind.
  void Save(const std::string& path) const;
  // The first half of Save: the complete new file beside the old one (or
  // beside what a link leads to), not yet in its place. Returns its path.
  std::string WriteBeside(const std::string& path) const;
  std::string ToText() const;

  PropertyValue ReadProperty(const std::string& key,
                             const PropertyValue& default_value) override;
  void WriteProperty(const std::string& key, const PropertyValue& value,
                     const PropertyValue& default_value) override;

  const std::vector<std::pair<std::string, PropertyValue>>& entries() const {
    return entries_;
  }

 private:
  std::vector<std::pair<std::string, PropertyValue>> entries_;
};

}  // namespace kolvar
