// Placeholder until the link commands land; registers nothing.
#include "commands.h"

namespace kolvar::app {
void AddWatchCommand(CLI::App&, int*) {}
void AddOneShotCommands(CLI::App&, int*) {}
void AddPortsCommand(CLI::App&, int*) {}
}  // namespace kolvar::app
