#include "program_arguments.h"

namespace kolvar::app {

// A path is bytes here, whatever the locale says of them.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace kolvar::app
