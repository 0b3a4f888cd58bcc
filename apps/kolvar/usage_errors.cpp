/*
 * Words the errors of the command line as one line each, with a near name suggested where there is
 * one, and makes the validators that check option values. UsageErrorLine starts at the last
 * command the parser reached and climbs to the root looking for arguments nothing took, which
 * Unknown then describes; only when there are none does it report a missing command or pass on the
 * parser's own text. A validator returns an empty string to accept a value and otherwise the
 * message, which the parser puts into the error it throws.
 */
#include "usage_errors.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "decimal_text.h"
#include "nearest_name.h"

namespace kolvar::app {
namespace {

std::string Quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

std::string DidYouMean(const std::optional<std::string>& name) {
  return name ? "; did you mean " + Quoted(*name) + "?" : "";
}

// "text, json or csv".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // For three names, i = 1 puts a comma before the second and i = 2, the last, puts " or "
    // before the third.
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The empty filter asks for every subcommand defined. Called without an argument, as in Reached,
  // the same function gives only those found on the command line.
  for (const CLI::App* sub : app.get_subcommands({})) {
    names.push_back(sub->get_name());
  }
  return names;
}

std::string CommandList(const CLI::App& app) {
  std::string names;
  for (const std::string& name : CommandNames(app)) {
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

// "kolvar watch", the command line so far that --help is added to.
std::string CommandPath(const CLI::App& app) {
  std::string path = app.get_name();
  for (const CLI::App* up = app.get_parent(); up != nullptr;
       up = up->get_parent()) {
    path = up->get_name() + " " + path;
  }
  return path;
}

std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    // The parser keeps names without their dashes; they are put back so that NearestName compares
    // them with the argument as it was typed.
    for (const std::string& name : option->get_lnames()) {
      names.push_back("--" + name);
    }
    for (const std::string& name : option->get_snames()) {
      names.push_back("-" + name);
    }
  }
  return names;
}

// The command the parser had reached: the last one given.
const CLI::App& Reached(const CLI::App& app) {
  // Follows the last subcommand given at each level down to one with none below it; with no
  // command given, that is the root itself.
  const CLI::App* at = &app;
  for (;;) {
    const std::vector<CLI::App*> given = at->get_subcommands();
    if (given.empty()) return *at;
    at = given.back();
  }
}

std::string Unknown(const CLI::App& at, const std::string& argument) {
  const bool top = at.get_parent() == nullptr;
  // A lone "-" is an ordinary argument, not an option.
  if (argument.size() > 1 && argument.front() == '-') {
    // --cont=3 names the option --cont.
    const std::string name = argument.substr(0, argument.find('='));
    const std::optional<std::string> nearest =
        NearestName(name, OptionNames(at));
    return "kolvar: unknown option " + Quoted(name) +
           (top ? "" : " for " + at.get_name()) +
           (nearest ? DidYouMean(nearest)
                    : " (" + CommandPath(at) + " --help lists its options)");
  }
  if (top) return UnknownCommandLine(at, argument);
  return "kolvar: unexpected argument " + Quoted(argument) + " for " +
         at.get_name() + " (" + CommandPath(at) + " --help lists its options)";
}

}  // namespace

std::string UnknownCommandLine(const CLI::App& app, std::string_view name) {
  const std::optional<std::string> nearest =
      NearestName(name, CommandNames(app));
  if (nearest)
    return "kolvar: unknown command " + Quoted(name) + DidYouMean(nearest);
  return "kolvar: unknown command " + Quoted(name) + "; the commands are " +
         CommandList(app) + " (kolvar --help tells more)";
}

std::string UsageErrorLine(const CLI::App& app, const CLI::ParseError& error) {
  // An argument nothing took explains the error best, whatever the parser
  // stumbled on after it (a command it then found missing, say).
  for (const CLI::App* at = &Reached(app); at != nullptr;
       at = at->get_parent()) {
    // False keeps the parser from adding what subcommands left over: this loop visits each level
    // itself, and must know which command an argument belongs to.
    const std::vector<std::string> left = at->remaining(false);
    // Options go before plain words, whatever their order, because a misspelt option often leaves
    // its value behind as well: of "5 --cont" it is --cont that gets named.
    for (const std::string& argument : left) {
      if (argument.size() > 1 && argument.front() == '-') {
        return Unknown(*at, argument);
      }
    }
    if (!left.empty()) return Unknown(*at, left.front());
  }
  const CLI::App& at = Reached(app);
  // The parser throws the same error type for a required option that is missing, so the lack of
  // any command is checked as well.
  if (at.get_parent() == nullptr &&
      dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
      at.get_subcommands().empty()) {
    return "kolvar: no command given; the commands are " + CommandList(app) +
           " (kolvar --help tells more)";
  }
  return "kolvar: " + std::string(error.what()) + " (" + CommandPath(at) +
         " --help tells more)";
}

std::string UsageLine(std::string_view command, std::string_view what) {
  return "kolvar: " + std::string(what) + " (kolvar " + std::string(command) +
         " --help tells more)";
}

CLI::Validator OneOf(std::vector<std::string> names,
                     std::vector<Alias> aliases) {
  std::string description = "{";
  for (const std::string& name : names) {
    description += (description.size() > 1 ? "," : "") + name;
  }
  description += "}";
  // The lambda holds copies of both lists, since the validator is used after this function has
  // returned.
  return CLI::Validator(
      [names, aliases](std::string& value) -> std::string {
        for (const std::string& name : names) {
          if (value == name) return "";
        }
        for (const Alias& a : aliases) {
          if (value == a.alias) {
            // The value is changed in place, so the option receives the full name and later code
            // has no aliases to know.
            value = a.name;
            return "";
          }
        }
        // A number is no misspelt name: "11" does not mean "10".
        const bool number =
            !value.empty() && value[0] >= '0' && value[0] <= '9';
        return Quoted(value) + " is not " + Listed(names) +
               (number ? "" : DidYouMean(NearestName(value, names)));
      },
      description);
}

CLI::Validator Seconds(double most) {
  return CLI::Validator(
      [most](std::string& value) -> std::string {
        const std::optional<double> seconds = ReadDecimal(value);
        // The upper limit is included and 0 is not: with a limit of 60, 60 passes and 60.5 is
        // refused. A NaN would fail these comparisons too.
        if (seconds && *seconds > 0 && *seconds <= most) return "";
        return Quoted(value) + " is no number of seconds above 0 and up to " +
               std::to_string(static_cast<long long>(most)) +
               " (write 2.5, or 0.25, with '.' as the decimal point)";
      },
      "");
}

CLI::Validator Counting() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        std::uint64_t n = 0;
        const char* end = value.data() + value.size();
        const auto [at, ec] = std::from_chars(value.data(), end, n);
        // The whole text must be the number: "12x" stops short of the end, "-1" does not parse as
        // unsigned, a number beyond 64 bits gives a range error, and "0" fails the last test.
        if (!value.empty() && ec == std::errc() && at == end && n >= 1) {
          return "";
        }
        return Quoted(value) + " is no whole number from 1 up";
      },
      "");
}

}  // namespace kolvar::app
