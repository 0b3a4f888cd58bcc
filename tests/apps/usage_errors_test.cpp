// Usage errors of the kolvar command: the nearest name to a misspelt one,
// and the one line the program says, end to end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "child_program.h"
#include "nearest_name.h"

namespace kolvar::app {
namespace {

// EditDistance counts an insertion, a deletion or a replacement as one edit, and a swap of two
// neighbouring letters as one too: "wacth" is 1 from "watch", where replacing both letters would
// cost 2. Case is ignored, so "Watch" is 0 from "watch". Against an empty word the distance is the
// length of the other word.
TEST(NearestName, EditsBetweenWords) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t edits;
  };
  // From "sim" to "demo": s becomes d, i becomes e, m stays and o is added, which makes 3. The
  // pair "ab" and "ba" is a bare swap, with no letters around it.
  const Case cases[] = {
      {"watch", "watch", 0}, {"Watch", "watch", 0},  {"wach", "watch", 1},
      {"wacth", "watch", 1}, {"watchh", "watch", 1}, {"", "abc", 3},
      {"zeor", "zero", 1},   {"sim", "demo", 3},     {"ab", "ba", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.edits) << c.a << " " << c.b;
    // The distance must not depend on which word comes first, so each pair is measured the other
    // way round as well, where an insertion turns into a deletion.
    EXPECT_EQ(EditDistance(c.b, c.a), c.edits) << c.b << " " << c.a;
  }
}

// NearestName must give a name only when one stands out: the word is a small slip away from it, or
// is the beginning of that name alone. A word that begins several names, or is too far from them,
// must give an empty optional.
TEST(NearestName, ASlipOfTheHandOrNothing) {
  // The same commands, in the same order, as the messages in the end-to-end test below. This list
  // only feeds NearestName, so a command added to the program shows up as a failure there and not
  // here.
  const std::vector<std::string> commands = {
      "demo",   "watch", "weigh",   "zero",  "tare",   "units",
      "status", "sim",   "console", "ports", "gateway"};
  // "-h" puts a very short name among the long ones: "-x" is just one edit from it and must still
  // give nothing, so a single edit is not enough for a word this short.
  const std::vector<std::string> options = {
      "--help",       "--serial",  "--settings",     "--tcp-client",
      "--tcp-server", "--store",   "--mode",         "--rate",
      "--interval",   "--changed", "--count",        "--duration",
      "--format",     "--json",    "--no-reconnect", "-h"};
  struct Case {
    const char* word;
    // Points at one of the two lists above, which outlive the table, so each row chooses whether
    // its word is tried against the commands or the options.
    const std::vector<std::string>* names;
    const char* nearest;  // nullptr for none
  };
  // "cons" is three letters short of "console" and is found as its beginning, while "w" begins
  // both "watch" and "weigh" and finds neither. "--reconnect" lacks the three characters "no-" of
  // "--no-reconnect" and is not its beginning either, so it stays without a hint.
  const Case cases[] = {
      {"wach", &commands, "watch"},
      {"wacth", &commands, "watch"},
      {"WATCH", &commands, "watch"},
      {"stauts", &commands, "status"},
      {"consloe", &commands, "console"},
      {"gatway", &commands, "gateway"},
      {"zreo", &commands, "zero"},
      {"tara", &commands, "tare"},
      {"xyzzy", &commands, nullptr},
      {"calibrate", &commands, nullptr},
      {"x", &commands, nullptr},
      // The beginning of one name only.
      {"cons", &commands, "console"},
      {"wei", &commands, "weigh"},
      {"w", &commands, nullptr},
      {"--cont", &options, "--count"},
      {"--jsn", &options, "--json"},
      {"-json", &options, "--json"},
      {"--formt", &options, "--format"},
      {"--intervall", &options, "--interval"},
      {"--int", &options, "--interval"},
      {"--tcp", &options, nullptr},  // client or server?
      {"--tcpclient", &options, "--tcp-client"},
      {"--no-reconect", &options, "--no-reconnect"},
      {"--reconnect", &options, nullptr},
      {"-x", &options, nullptr},
      {"--", &options, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> nearest = NearestName(c.word, *c.names);
    if (c.nearest == nullptr) {
      // The text after << is evaluated only when the check fails, and then nearest holds a name,
      // so *nearest does not read an empty optional.
      EXPECT_EQ(nearest, std::nullopt) << c.word << " -> " << *nearest;
    } else {
      // The expected name is wrapped in an optional, so an empty result fails the comparison
      // without being dereferenced.
      EXPECT_EQ(nearest, std::optional<std::string>(c.nearest)) << c.word;
    }
  }
}

// A misspelt command, option or value: one line, the nearest name, and
// exit status 2.
TEST(UsageErrors, KolvarPrefixAndTheNearestName) {
  // Each row pairs the arguments after the program's name with the whole line expected, less its
  // line end. A hint replaces the pointer to --help for a misspelt command or option, but a
  // misspelt value gets both. For "--cont=3" the message names only the part before the '='. An
  // option given before any command gets no hint, even "--jsn". The texts are compared in full, so
  // a reworded message or a new command must be changed here too.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"wach"}, "kolvar: unknown command \"wach\"; did you mean \"watch\"?"},
      {{"stauts", "--json"},
       "kolvar: unknown command \"stauts\"; did you mean \"status\"?"},
      {{"Watch"}, "kolvar: unknown command \"Watch\"; did you mean \"watch\"?"},
      {{"xyzzy"},
       "kolvar: unknown command \"xyzzy\"; the commands are demo, watch, "
       "weigh, zero, tare, units, status, sim, console, ports, gateway (kolvar "
       "--help tells more)"},
      {{},
       "kolvar: no command given; the commands are demo, watch, weigh, zero, "
       "tare, units, status, sim, console, ports, gateway (kolvar --help "
       "tells more)"},
      {{"--jsn"},
       "kolvar: unknown option \"--jsn\" (kolvar --help lists its "
       "options)"},
      {{"watch", "--cont", "3"},
       "kolvar: unknown option \"--cont\" for watch; did you mean "
       "\"--count\"?"},
      {{"watch", "--cont=3"},
       "kolvar: unknown option \"--cont\" for watch; did you mean "
       "\"--count\"?"},
      {{"watch", "-count", "3"},
       "kolvar: unknown option \"-count\" for watch; did you mean "
       "\"--count\"?"},
      {{"watch", "--intervall", "2"},
       "kolvar: unknown option \"--intervall\" for watch; did you mean "
       "\"--interval\"?"},
      {{"watch", "--jsn"},
       "kolvar: unknown option \"--jsn\" for watch; did you mean \"--json\"?"},
      {{"weigh", "--hihg"},
       "kolvar: unknown option \"--hihg\" for weigh; did you mean "
       "\"--high\"?"},
      {{"watch", "-x"},
       "kolvar: unknown option \"-x\" for watch (kolvar watch --help lists "
       "its options)"},
      {{"watch", "now"},
       "kolvar: unexpected argument \"now\" for watch (kolvar watch --help "
       "lists its options)"},
      // The parser's own words, with the prefix and where to read more.
      {{"weigh", "--high", "--metro"},
       "kolvar: --high excludes --metro (kolvar weigh --help tells more)"},
      {{"weigh", "--high", "--metrology"},
       "kolvar: --high excludes --metrology (kolvar weigh --help tells "
       "more)"},
      {{"watch", "--format", "cvs"},
       "kolvar: --format: \"cvs\" is not text, json or csv; did you mean "
       "\"csv\"? (kolvar watch --help tells more)"},
      {{"watch", "--mode", "metr"},
       "kolvar: --mode: \"metr\" is not standard, high or metrology; did "
       "you mean \"metrology\"? (kolvar watch --help tells more)"},
      // A number is no misspelt name.
      {{"watch", "--rate", "11"},
       "kolvar: --rate: \"11\" is not fastest, 1, 2, 3, 4, 5, 6, 7, 8, 9 or "
       "10 (kolvar watch --help tells more)"},
      {{"watch", "--interval", "2,5"},
       "kolvar: --interval: \"2,5\" is no number of seconds above 0 and up "
       "to 1000000000 (write 2.5, or 0.25, with '.' as the decimal point) "
       "(kolvar watch --help tells more)"},
      {{"watch", "--duration", "0"},
       "kolvar: --duration: \"0\" is no number of seconds above 0 and up to "
       "1000000000 (write 2.5, or 0.25, with '.' as the decimal point) "
       "(kolvar watch --help tells more)"},
      {{"watch", "--count", "0"},
       "kolvar: --count: \"0\" is no whole number from 1 up (kolvar watch "
       "--help tells more)"},
      {{"watch", "--count", "3.5"},
       "kolvar: --count: \"3.5\" is no whole number from 1 up (kolvar watch "
       "--help tells more)"},
      {{"watch", "--interval", "2", "--rate", "5"},
       "kolvar: --rate excludes --interval (kolvar watch --help tells more)"},
      {{"watch", "--json", "--format", "csv"},
       "kolvar: --format excludes --json (kolvar watch --help tells more)"},
      // Found after the parser: the same prefix, in the option's words.
      {{"weigh", "--tcp-client", "127.0.0.1:1", "--stable", "--timeout",
        "soon"},
       "kolvar: --timeout: \"soon\" is no number of seconds above 0 and up "
       "to 86400 (write 2.5, or 0.25, with '.' as the decimal point) (kolvar "
       "weigh --help tells more)"},
      {{"zero", "--tcp-client", "127.0.0.1:1", "--tcp-server", "1"},
       "kolvar: choose one link: --serial, --tcp-client or --tcp-server "
       "(kolvar zero --help tells more)"},
      {{"watch", "--tcp-client", "scale"},
       "kolvar: --tcp-client scale: give the port as well, as HOST:PORT "
       "(kolvar watch --help tells more)"},
      {{"status"},
       "kolvar: name the scale's link: --serial PATH, --tcp-client HOST:PORT "
       "or --tcp-server PORT (or --store FILE of a saved control) (kolvar "
       "status --help tells more)"},
      {{"weigh", "--save", "--tcp-client", "127.0.0.1:1"},
       "kolvar: --save requires --store (kolvar weigh --help tells more)"},
      {{"sim", "--tcp-client", "scale"},
       "kolvar: --tcp-client scale: give the port as well, as HOST:PORT "
       "(kolvar sim --help tells more)"},
      {{"sim", "--pty", "--tcp-client", "scale:1"},
       "kolvar: --tcp-client excludes --pty (kolvar sim --help tells more)"},
  };
  for (const auto& [args, line] : cases) {
    // No scale is started for these rows: even those that name a link must be refused for their
    // arguments, with no line about a connection.
    const ProgramRun run = ChildProgram(args, false).Finish();
    // The row without arguments has no args[0] to read, so its label is empty. The label is only
    // the first argument, which many rows share; the expected line in the failure tells them
    // apart.
    const std::string shown = args.empty() ? "" : args[0];
    EXPECT_EQ(run.status, 2) << shown;
    // Nothing may reach standard output, where a script would take it for data.
    EXPECT_EQ(run.out, "") << shown;
    // An exact comparison, so a second line, a usage text or a missing line end fails as well.
    EXPECT_EQ(run.err, line + "\n") << shown;
  }
}

}  // namespace
}  // namespace kolvar::app
