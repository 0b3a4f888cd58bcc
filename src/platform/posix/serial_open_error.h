// What to tell the application when a serial device cannot be opened.
#pragma once

#include <cstdint>
#include <string>

#include "kolvar/error.h"

namespace kolvar {

// err is the errno of the failed open (EBUSY also when another program
// holds the port's lock); owner_group is the group that owns the device,
// empty when unknown.
ComponentError SerialOpenError(int16_t port, const std::string& path, int err,
                               const std::string& owner_group);

}  // namespace kolvar
