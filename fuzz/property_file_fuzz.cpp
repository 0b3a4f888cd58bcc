// Any text as a property file: it parses or is refused with kolvar::Error,
// and whatever parses is written back to the same entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kolvar/error.h"
#include "kolvar/property_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kolvar::PropertyFile file;
  try {
    file = kolvar::PropertyFile::Parse(text, "fuzz");
  } catch (const kolvar::Error&) {
    return 0;
  }
  const kolvar::PropertyFile again = kolvar::PropertyFile::Parse(file.ToText());
  if (again.entries() != file.entries()) __builtin_trap();
  return 0;
}
