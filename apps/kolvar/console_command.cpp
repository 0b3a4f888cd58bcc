/*
 * Registers the console subcommand with its --store option and starts the console from the
 * parser's callback.
 */
#include "commands.h"
#include "console.h"

namespace kolvar::app {

void AddConsoleCommand(CLI::App& app, int* status) {
  auto* cmd = app.add_subcommand(
      "console",
      "Drive one control with text commands on standard input, one JSON reply "
      "a line on standard output (get, set, call, pump, port, save, load, new, "
      "mode, quit, help, names)");
  // Shared, because the callback runs after this function has returned and still needs the parsed
  // path.
  auto store = std::make_shared<std::string>();
  auto* store_option = cmd->add_option(
      "--store", *store,
      "Load the control from this property file instead of a new instance");
  // The option's count tells an option left out from one given an empty path, which is still
  // passed on as a path.
  cmd->callback([status, store, store_option] {
    *status = RunConsole(store_option->count() > 0
                             ? std::optional<std::string>(*store)
                             : std::nullopt);
  });
}

}  // namespace kolvar::app
