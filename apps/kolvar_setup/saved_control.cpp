/*
 * Reads a control from its property file, or sets up a fresh one when there is none, and writes it
 * back to the same path.
 */
#include "saved_control.h"

#include <sys/stat.h>

#include <cerrno>

#include "kolvar/property_file.h"

namespace kolvar::setup {

SavedControl LoadSavedControl(Host& host, const std::string& path) {
  SavedControl saved{path, std::make_unique<Kolvar>(host)};
  struct stat info {};
  // Only ENOENT means a new control; other stat failures go on to Load.
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    saved.control->InitProperties();
    return saved;
  }
  PropertyFile file = PropertyFile::Load(path);
  saved.control->ReadProperties(file);
  return saved;
}

void Save(const SavedControl& saved) {
  PropertyFile file;
  saved.control->WriteProperties(file);
  file.Save(saved.path);
}

}  // namespace kolvar::setup
