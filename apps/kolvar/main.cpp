// kolvar: run the Kolvar scale control from a shell.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "device_names.h"
#include "exit_status.h"
#include "interrupts.h"
#include "program_arguments.h"
#include "program_version.h"
#include "standard_output.h"
#include "terminal.h"
#include "usage_errors.h"

int main(int argc, char** argv) {
  // The user's locale, as any command that respects its environment takes
  // it: system error texts follow the user's language. Numbers are never
  // converted through it; they keep '.' in every locale.
  std::setlocale(LC_ALL, "");
  kolvar::app::PrepareStandardStreams();
  const std::vector<std::string> arguments =
      kolvar::app::ProgramArguments(argc, argv);
  std::vector<const char*> argument_pointers;
  for (const std::string& a : arguments) argument_pointers.push_back(a.c_str());
  std::string weigh_serial =
      std::string("  kolvar weigh --serial ") + kolvar::app::kSerialExample;
  weigh_serial.resize(std::max<std::size_t>(weigh_serial.size() + 1, 47), ' ');
  CLI::App app{
      "kolvar: talk to a weighing scale that speaks the TQS protocol, over a "
      "serial port or TCP.\n\n"
      "  kolvar demo                                  the control on a "
      "built-in simulated scale\n" +
          weigh_serial +
          "one weight from a scale on a serial port\n"
          "  kolvar weigh --tcp-client 192.0.2.7:10001    ... from a scale on "
          "the network\n"
          "  kolvar watch --tcp-server 10001              live weight from a "
          "scale that connects to us\n",
      "kolvar"};
  app.set_version_flag("--version",
                       std::string("kolvar ") + kolvar::app::kProgramVersion);
  app.require_subcommand(1);
  int status = 0;
  kolvar::app::AddDemoCommand(app, &status,
                              arguments.empty() ? "kolvar" : arguments[0]);
  kolvar::app::AddWatchCommand(app, &status);
  kolvar::app::AddOneShotCommands(app, &status);
  kolvar::app::AddSimCommand(app, &status);
  kolvar::app::AddConsoleCommand(app, &status);
  kolvar::app::AddPortsCommand(app, &status);
#ifdef KOLVAR_GATEWAY
  // Built where libmosquitto is (not for Windows).
  kolvar::app::AddGatewayCommand(app, &status);
#endif
  // Set after the subcommands, which would take it over.
  app.footer(kolvar::app::kExitStatusTable);
  // CLI11 would only say that a subcommand is required.
  if (arguments.size() > 1 && arguments[1][0] != '-') {
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) {
      known = known || sub->get_name() == arguments[1];
    }
    if (!known) {
      std::fprintf(stderr, "%s\n",
                   kolvar::app::UnknownCommandLine(app, arguments[1]).c_str());
      return kolvar::app::kExitUsage;
    }
  }
  try {
    app.parse(static_cast<int>(argument_pointers.size()),
              argument_pointers.data());
  } catch (const CLI::ParseError& e) {
    // --help and --version.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "%s\n", kolvar::app::UsageErrorLine(app, e).c_str());
    return kolvar::app::kExitUsage;
  }
  if (kolvar::app::OutputReaderGone()) return kolvar::app::kExitReaderGone;
  if (const std::string why = kolvar::app::StandardOutputError();
      !why.empty()) {
    std::fprintf(stderr, "kolvar: cannot write standard output: %s\n",
                 why.c_str());
    return status == kolvar::app::kExitDone ? kolvar::app::kExitFailed : status;
  }
  return status;
}
