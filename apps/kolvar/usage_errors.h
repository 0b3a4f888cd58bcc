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

// Checks that a value is one of the names, and names the nearest when it
// is not: --format: "cvs" is not text, json or csv; did you mean "csv"?
CLI::Validator OneOf(std::vector<std::string> names);
// A number of seconds above 0: "2.5", "0.25", "600", with '.' as the
// decimal point in every locale.
CLI::Validator Seconds();
// A whole number from 1 up, in decimal digits.
CLI::Validator Counting();

}  // namespace kolvar::app
