// The subcommands of the kolvar program. Each Add function registers its
// subcommand; its callback leaves the exit status in *status.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace kolvar::app {

void AddConsoleCommand(CLI::App& app, int* status);
// started_as is the program's name as it was started (argv[0]), for the
// commands the demo suggests next.
void AddDemoCommand(CLI::App& app, int* status, const std::string& started_as);
void AddGatewayCommand(CLI::App& app, int* status);
void AddSimCommand(CLI::App& app, int* status);
void AddWatchCommand(CLI::App& app, int* status);
void AddOneShotCommands(CLI::App& app, int* status);
void AddPortsCommand(CLI::App& app, int* status);

}  // namespace kolvar::app
