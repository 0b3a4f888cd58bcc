// The subcommands of the kolvar program. Each Add function registers its
// subcommand; its callback leaves the exit status in *status.
#pragma once

#include <CLI/CLI.hpp>

namespace kolvar::app {

void AddConsoleCommand(CLI::App& app, int* status);
void AddDemoCommand(CLI::App& app, int* status);
void AddGatewayCommand(CLI::App& app, int* status);
void AddSimCommand(CLI::App& app, int* status);
void AddWatchCommand(CLI::App& app, int* status);
void AddOneShotCommands(CLI::App& app, int* status);
void AddPortsCommand(CLI::App& app, int* status);

}  // namespace kolvar::app
