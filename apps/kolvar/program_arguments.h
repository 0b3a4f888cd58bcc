// The command line as the command parses it: UTF-8 on every system, so that
// a path given there names the same file as one from a saved control or the
// console.
#pragma once

#include <string>
#include <vector>

namespace kolvar::app {

// The arguments, the program's name first. argc and argv are main()'s: on
// Windows they are in the ANSI code page, which turns what it cannot show
// into '?', so the arguments come from the UTF-16 command line instead;
// elsewhere they are bytes, passed on as they are.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace kolvar::app
