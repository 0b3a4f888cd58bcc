/*
 * Chooses the error number and advice for a failed open from its errno. The error is returned, not
 * thrown, so the caller can release the descriptor first.
 */
#include "platform/posix/serial_open_error.h"

#include <cerrno>
#include <cstring>

namespace kolvar {

ComponentError SerialOpenError(int16_t port, const std::string& path, int err,
                               const std::string& owner_group) {
  // Built before the switch and ending in a full stop and a space, so each branch can append its
  // advice as a new sentence.
  const std::string head = "Cannot open serial port " + std::to_string(port) +
                           " (" + path + "): " + std::strerror(err) + ". ";
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return ComponentError(error_number::kInvalidPortNumber,
                            head +
                                "Check that the device is connected and that "
                                "the port number, or the path it is mapped "
                                "to, is right.");
    case EACCES:
    case EPERM:
      // Group advice needs a known group; root is left out, since joining it would grant far more
      // than access to one device.
      if (!owner_group.empty() && owner_group != "root") {
        return ComponentError(error_number::kPortUnavailable,
                              head + "Join the group '" + owner_group +
                                  "' that owns the device (sudo usermod -aG " +
                                  owner_group + " $USER), then log in again.");
      }
      return ComponentError(error_number::kPortUnavailable,
                            head +
                                "Ask for read and write access to the "
                                "device.");
    case EBUSY:
    // A non-blocking flock reports a held lock as EWOULDBLOCK, whose system text speaks of a
    // temporarily unavailable resource; this branch therefore leaves head out and words the cause
    // itself.
    case EWOULDBLOCK:
      return ComponentError(error_number::kPortAlreadyOpen,
                            "Cannot open serial port " + std::to_string(port) +
                                " (" + path +
                                "): it is in use by another program. Close "
                                "that program or choose another port.");
    default:
      return ComponentError(error_number::kPortUnavailable,
                            head + "The device is not available.");
  }
}

}  // namespace kolvar
