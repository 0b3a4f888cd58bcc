// What the kolvar command says for a command line it cannot take: one line
// on standard error that begins "kolvar: ", says what is wrong and, for a
// misspelt command, option or value, the name most likely meant. The
// program then exits with status 2.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kolvar::app {

// For a first argument that names no command:
// kolvar: unknown command "wach"; did you mean "watch"?
std::string UnknownCommandLine(const CLI::App& app, std::string_view name);

// For an error the parser threw, help and version requests aside:
// kolvar: unknown option "--cont" for watch; did you mean "--count"?
std::string UsageErrorLine(const CLI::App& app, const CLI::ParseError& error);

// For a command line that the parser took but the command cannot, found
// later (two links given, a host without a port):
// kolvar: choose one link: ... (kolvar weigh --help tells more)
std::string UsageLine(std::string_view command, std::string_view what);

// Checks that a value is one of the names, and names the nearest when it
// is not: --format: "cvs" is not text, json or csv; did you mean "csv"?
// An alias (an older word a script may still use) is taken as the name it
// stands for, and never offered: give it to the option as a transform.
struct Alias {
  std::string alias;
  std::string name;
};
CLI::Validator OneOf(std::vector<std::string> names,
                     std::vector<Alias> aliases = {});
// A number of seconds above 0 and up to most (a whole number): "2.5", "0.25",
// "600", with
// '.' as the decimal point in every locale.
CLI::Validator Seconds(double most = 1e9);
// A whole number from 1 up, in decimal digits.
CLI::Validator Counting();

}  // namespace kolvar::app
