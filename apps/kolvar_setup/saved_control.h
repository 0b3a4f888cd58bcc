// A control kept in a property file: loaded in the setup program's design
// mode and saved back in place.
#pragma once

#include <memory>
#include <string>

#include "kolvar/kolvar.h"

namespace kolvar::setup {

struct SavedControl {
  std::string path;
  std::unique_ptr<Kolvar> control;
};

// Loads the file into a new control on the host; a path where no file is
// yet gives a new instance, saved there later. A file that cannot be read,
// does not parse or holds a value the control refuses throws kolvar::Error
// naming the file, and the line and key where there is one.
SavedControl LoadSavedControl(Host& host, const std::string& path);
// Replaces the file atomically with the control's properties.
void Save(const SavedControl& saved);

}  // namespace kolvar::setup
