/*
 * Sorts the system's code for a failed open into a wrong name, a port in use or an unavailable
 * device, and builds the matching error with advice for the user. The error is returned, not
 * thrown: throwing it is up to the caller.
 */
#include "platform/win/serial_open_error.h"

#include <windows.h>

#include "platform/win/win_text.h"

namespace kolvar {

ComponentError SerialOpenError(int16_t port, const std::string& path,
                               unsigned long code) {
  const std::string where =
      "Cannot open serial port " + std::to_string(port) + " (" + path + ")";
  const std::string head = where + ": " + SystemErrorText(code) + ". ";
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return ComponentError(error_number::kInvalidPortNumber,
                            head +
                                "Check that the device is connected and that "
                                "the port number, or the name it is mapped "
                                "to, is right (kolvar ports lists them).");
    // These build on where, not head: the system's own text, such as "Access is denied", would
    // suggest missing permissions.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      // A COM port is opened for exclusive use: denied means it is taken.
      return ComponentError(error_number::kPortAlreadyOpen,
                            where +
                                ": it is in use by another program. Close "
                                "that program or choose another port.");
    // With the cause unknown here, the system's text in head is the only specific clue the user
    // gets.
    default:
      return ComponentError(error_number::kPortUnavailable,
                            head + "The device is not available.");
  }
}

}  // namespace kolvar
