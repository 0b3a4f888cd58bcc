// A link failure in the user's words. The control's reasons name what the
// control holds (serial port 1, LocalPort), which library users read; the
// command says instead what the user typed: the device's path, the option
// and its value, and where to look next.
#pragma once

#include <string>

#include "kolvar/scale.h"
#include "link_options.h"

namespace kolvar::app {

// The reason, with "serial port N (PATH)" named by PATH when the user gave
// the path, "cannot open PATH: REASON; advice" for a device that did not
// open (hint, when not empty, stands in for the kolvar ports advice of a
// missing device), and a port that cannot be listened on named by the
// option that gave it. A reason in no form it knows is returned as it is.
std::string LinkReasonWords(const LinkTarget& target, const Failure& failure,
                            const std::string& hint = "");

}  // namespace kolvar::app
