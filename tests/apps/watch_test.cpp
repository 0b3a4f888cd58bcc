// kolvar watch for scripts, end to end against a scripted scale: a number
// of readings, an interval slower than once a second, a duration, the
// three formats with the same fields (the CSV read back by Python's csv
// module), and the time's offset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "child_program.h"
#include "csv_text.h"
#include "describe.h"
#include "json_text.h"
#include "scripted_scale.h"

namespace kolvar::app {
namespace {

using json = nlohmann::json;

// Text of the shape of the pattern: '0' a digit, '+' a sign, else itself.
// (Matched by hand: GCC 12 reports false uninitialised values inside
// std::regex under the sanitizers.)
bool HasShape(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char p = pattern[i];
    const char c = text[i];
    const bool ok = p == '0'   ? c >= '0' && c <= '9'
                    : p == '+' ? c == '+' || c == '-'
                               : c == p;
    if (!ok) return false;
  }
  return true;
}

// 2026-12-24T07:01:07.123+01:00
bool IsIsoTime(std::string_view text) {
  return HasShape(text, "0000-00-00T00:00:00.000+00:00");
}

// A line that begins with a date and time and then "  ! ".
bool HasEventLine(const std::string& text) {
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + from, end - from);
    const std::size_t blank = line.find(' ');
    if (blank != std::string_view::npos && line.size() >= 11 &&
        HasShape(line.substr(0, 11), "0000-00-00T") &&
        line.substr(blank).starts_with("  ! ")) {
      return true;
    }
    from = end + 1;
  }
  return false;
}

ProgramRun Watch(const ScriptedScale& scale, std::vector<std::string> args) {
  args.insert(args.begin(), "watch");
  args.insert(args.end(),
              {"--tcp-client", "127.0.0.1:" + std::to_string(scale.port())});
  return ChildProgram(std::move(args), false).Finish();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The reading lines of a --format json run, as written and as parsed.
struct JsonReadings {
  std::vector<std::string> lines;
  std::vector<json> records;
};
JsonReadings ReadingsOf(const std::string& out) {
  JsonReadings readings;
  for (const std::string& line : Lines(out)) {
    const json record = json::parse(line);
    if (record["event"] != "reading") continue;
    readings.lines.push_back(line);
    readings.records.push_back(record);
  }
  return readings;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::filesystem::path dir = dirs.substr(start, end - start);
    if (!dir.empty() && access((dir / program).c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The rows of a CSV text as Python's csv module reads them; the text must
// be ASCII.
std::vector<std::vector<std::string>> PythonCsvRows(const std::string& csv) {
  const char* kScript =
      "import csv, io, json, sys\n"
      "text = io.TextIOWrapper(sys.stdin.buffer, encoding='ascii', "
      "newline='')\n"
      "print(json.dumps(list(csv.reader(text, strict=True))))\n";
  ChildProgram python("python3", {"-c", kScript}, true);
  // Send ends the text with the line end it already has.
  python.Send(csv.substr(0, csv.size() - 1));
  python.CloseInput();
  const ProgramRun run = python.Finish();
  EXPECT_EQ(run.status, 0) << run.err;
  if (run.status != 0) return {};
  return json::parse(run.out).get<std::vector<std::vector<std::string>>>();
}

// Columns by name, for each row under the header.
std::vector<std::map<std::string, std::string>> CsvRecords(
    const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::map<std::string, std::string>> records;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::map<std::string, std::string> record;
    EXPECT_EQ(rows[i].size(), rows[0].size()) << i;
    for (std::size_t c = 0; c < rows[0].size() && c < rows[i].size(); ++c) {
      record[rows[0][c]] = rows[i][c];
    }
    records.push_back(record);
  }
  return records;
}

// A weight field with a comma, quotes, a backslash, a control byte and a
// byte that is no UTF-8, from a scale in net mode.
const std::string kOddText = " 12.34 lb,\"net\" \\ \x01\xe9";
const std::map<std::string, std::string> kOddScale = {
    {"W", "\n" + kOddText + "\r\n@@D\r\x03"}};

TEST(WatchCsv, ThreeReadingsReadByPythonsCsvModule) {
  if (!OnPath("python3")) GTEST_SKIP() << "no python3 here";
  ScriptedScale scale(true, kOddScale);
  const ProgramRun run = Watch(scale, {"--count", "3", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("stopped after 3 readings"), std::string::npos)
      << run.err;
  const auto rows = PythonCsvRows(run.out);
  ASSERT_EQ(rows.size(), 4u) << run.out;
  EXPECT_EQ(rows[0].front(), "sequence");
  const auto records = CsvRecords(rows);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    EXPECT_EQ(r.at("sequence"), std::to_string(i + 1));
    EXPECT_TRUE(IsIsoTime(r.at("time"))) << r.at("time");
    EXPECT_EQ(r.at("resolution"), "standard");
    EXPECT_EQ(r.at("weight"), "12.34");
    EXPECT_EQ(r.at("units"), "lb");
    EXPECT_EQ(r.at("condition"), "");
    // Printable ASCII as it stands; the backslash and the other bytes
    // escaped, so the text reads back.
    EXPECT_EQ(r.at("weight_text"), " 12.34 lb,\"net\" \\\\ \\u0001\\u00e9");
    EXPECT_EQ(r.at("status"), "stable, net");
    EXPECT_EQ(r.at("in_motion"), "false");
    EXPECT_EQ(r.at("net"), "true");
    EXPECT_EQ(r.at("display_units"), "");
  }
}

// The same readings as text, JSON and CSV: every field of the JSON record
// stands in the CSV row and on the text line.
TEST(WatchOutput, TheSameFieldsInEveryFormat) {
  if (!OnPath("python3")) GTEST_SKIP() << "no python3 here";
  struct Case {
    const char* name;
    std::map<std::string, std::string> replies;
    std::string weight_text;
    const char* words;  // the reading in words, ending the text line
  };
  const Case cases[] = {
      {"net", kOddScale, kOddText, "12.34 lb  stable, net"},
      {"over_capacity",
       {{"W", "\n^^^^^^^^ kg\r\n@BC\r\x03"}},
       "^^^^^^^^ kg",
       "over capacity  stable, gross, high range"},
      {"pounds_ounces",
       {{"W", "\n 2 lb 11.55 oz\r\nA@@\r\x03"}},
       " 2 lb 11.55 oz",
       "2 lb 11.55 oz (43.55 oz)  in motion, gross"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedScale scale(true, c.replies);
    const ProgramRun as_json = Watch(scale, {"--count", "2", "--json"});
    const ProgramRun as_csv = Watch(scale, {"--count", "2", "--format", "csv"});
    const ProgramRun as_text = Watch(scale, {"--count", "2"});
    ASSERT_EQ(as_json.status, 0) << as_json.err;
    ASSERT_EQ(as_csv.status, 0) << as_csv.err;
    ASSERT_EQ(as_text.status, 0) << as_text.err;
    const JsonReadings readings = ReadingsOf(as_json.out);
    const auto rows = CsvRecords(PythonCsvRows(as_csv.out));
    const std::vector<std::string> text = Lines(as_text.out);
    ASSERT_EQ(readings.records.size(), 2u) << as_json.out;
    ASSERT_EQ(rows.size(), 2u) << as_csv.out;
    ASSERT_EQ(text.size(), 2u) << as_text.out;
    for (std::size_t i = 0; i < 2; ++i) {
      const json& record = readings.records[i];
      const auto& row = rows[i];
      EXPECT_EQ(record["sequence"], i + 1);
      EXPECT_EQ(row.at("sequence"), std::to_string(i + 1));
      // Each run has its own times, in one form.
      const std::string time = record["time"];
      EXPECT_TRUE(IsIsoTime(time)) << time;
      EXPECT_TRUE(IsIsoTime(row.at("time")));
      ASSERT_GT(text[i].size(), time.size());
      EXPECT_TRUE(IsIsoTime(text[i].substr(0, time.size()))) << text[i];
      // Everything after the time.
      EXPECT_EQ(text[i].substr(time.size()),
                "  #" + std::to_string(i + 1) + "  standard  " +
                    JsonString(c.weight_text) + "  " + c.words);
      EXPECT_EQ(record["resolution"], "standard");
      EXPECT_EQ(row.at("resolution"), "standard");
      EXPECT_EQ(row.at("weight"),
                record["weight"].is_null() ? "" : record["weight"].dump());
      EXPECT_EQ(row.at("units"), record["units"]);
      EXPECT_EQ(row.at("condition"), record.value("condition", ""));
      // The weight text byte for byte: as a JSON string in the JSON line,
      // the same escapes in the CSV.
      EXPECT_NE(readings.lines[i].find("\"weight_text\":" +
                                       JsonString(c.weight_text)),
                std::string::npos)
          << readings.lines[i];
      EXPECT_EQ(row.at("weight_text"), CsvBytes(c.weight_text));
      EXPECT_EQ(row.at("status"),
                JoinWords(record["status"].get<std::vector<std::string>>()));
      const std::vector<std::string> flag_names = {
          "in_motion", "at_zero",      "under_capacity", "over_capacity",
          "ram_error", "eeprom_error", "rom_error",      "calib_error",
          "net",       "high_range",   "zero_error"};
      for (const std::string& flag : flag_names) {
        const json& flags = record["flags"];
        EXPECT_EQ(row.at(flag), !flags.contains(flag)     ? ""
                                : flags[flag].get<bool>() ? "true"
                                                          : "false")
            << flag;
      }
      for (const char* key : {"display_units", "pounds", "ounces"}) {
        const std::string expected = !record.contains(key) ? ""
                                     : record[key].is_string()
                                         ? record[key].get<std::string>()
                                         : record[key].dump();
        EXPECT_EQ(row.at(key), expected) << key;
      }
    }
  }
}

// The same flags object as kolvar weigh --json gives.
TEST(WatchOutput, TheFlagsOfWeigh) {
  ScriptedScale scale(true, {{"W", "\n  1.5 kg\r\nB@L\r\x03"}});
  const ProgramRun watch = Watch(scale, {"--count", "1", "--json"});
  const ProgramRun weigh =
      ChildProgram({"weigh", "--json", "--tcp-client",
                    "127.0.0.1:" + std::to_string(scale.port())},
                   false)
          .Finish();
  ASSERT_EQ(watch.status, 0) << watch.err;
  ASSERT_EQ(weigh.status, 0) << weigh.err;
  const JsonReadings readings = ReadingsOf(watch.out);
  ASSERT_EQ(readings.records.size(), 1u);
  const json weighed = json::parse(weigh.out);
  EXPECT_EQ(readings.records[0]["flags"], weighed["flags"]);
  EXPECT_EQ(readings.records[0]["flags"]["zero_error"], true);
  EXPECT_EQ(readings.records[0]["flags"]["at_zero"], true);
  EXPECT_EQ(readings.records[0]["weight_text"], weighed["weight_text"]);
}

// One vocabulary for a reading: weigh --json and watch --json name every
// field of the same reading alike.
TEST(WatchOutput, TheReadingInTheWordsOfWeigh) {
  ScriptedScale scale(true, {{"W", "\n   2 lb 11.55 oz\r\n@@D\r\x03"}});
  const ProgramRun watch = Watch(scale, {"--count", "1", "--json"});
  const ProgramRun weigh =
      ChildProgram({"weigh", "--json", "--tcp-client",
                    "127.0.0.1:" + std::to_string(scale.port())},
                   false)
          .Finish();
  ASSERT_EQ(watch.status, 0) << watch.err;
  ASSERT_EQ(weigh.status, 0) << weigh.err;
  const JsonReadings readings = ReadingsOf(watch.out);
  ASSERT_EQ(readings.records.size(), 1u);
  const json& watched = readings.records[0];
  const json weighed = json::parse(weigh.out);
  for (const char* key :
       {"resolution", "weight", "units", "display_units", "pounds", "ounces",
        "weight_text", "status", "flags"}) {
    ASSERT_TRUE(weighed.contains(key)) << key << ": " << weigh.out;
    EXPECT_EQ(watched[key], weighed[key]) << key;
  }
  EXPECT_TRUE(IsIsoTime(weighed.value("time", ""))) << weigh.out;
  EXPECT_TRUE(IsIsoTime(watched.value("time", ""))) << watch.out;
}

// The resolution in the same words in the options as in the output; the
// older short words still work.
TEST(WatchOutput, ResolutionWordsAndTheirOlderAliases) {
  ScriptedScale scale(true, {{"H", "\n  12.345 lb\r\n@@@\r\x03"}});
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--mode", "standard"}, "standard"},
      {{"--mode", "std"}, "standard"},
      {{"--mode", "high"}, "high"},
      {{"--mode", "metrology"}, "metrology"},
      {{"--mode", "metro"}, "metrology"},
  };
  for (const auto& [mode, word] : cases) {
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"--count", "1", "--json"});
    const ProgramRun run = Watch(scale, args);
    ASSERT_EQ(run.status, 0) << mode[1] << ": " << run.err;
    const JsonReadings readings = ReadingsOf(run.out);
    ASSERT_EQ(readings.records.size(), 1u) << run.out;
    EXPECT_EQ(readings.records[0]["resolution"], std::string(word)) << mode[1];
  }
  for (const char* flag : {"--metrology", "--metro"}) {
    const ProgramRun run =
        ChildProgram({"weigh", flag, "--json", "--tcp-client",
                      "127.0.0.1:" + std::to_string(scale.port())},
                     false)
            .Finish();
    ASSERT_EQ(run.status, 0) << flag << ": " << run.err;
    EXPECT_EQ(json::parse(run.out)["resolution"], "metrology") << flag;
  }
}

// One weighing every 2.5 seconds over 6 seconds: a few readings, where
// polling even once a second would give more, and each of them the one
// weighing the scale was asked for, at the resolution asked for.
TEST(WatchInterval, SlowerThanOnceASecond) {
  ScriptedScale scale(true, {{"H", "\n  12.345 lb\r\n@@@\r\x03"}});
  const ProgramRun run = Watch(scale, {"--interval", "2.5", "--duration", "6",
                                       "--mode", "high", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("one reading every 2.5 seconds"), std::string::npos)
      << run.err;
  const JsonReadings readings = ReadingsOf(run.out);
  EXPECT_GE(readings.records.size(), 1u) << run.out;
  EXPECT_LE(readings.records.size(), 3u) << run.out;
  for (std::size_t i = 0; i < readings.records.size(); ++i) {
    EXPECT_EQ(readings.records[i]["sequence"], i + 1);
    EXPECT_EQ(readings.records[i]["resolution"], "high");
    EXPECT_EQ(readings.records[i]["weight"], 12.345);
  }
  // The opening probe, then only the weighings: one that the end of the
  // time cut short at most.
  const std::string heard = scale.heard();
  EXPECT_EQ(heard.find('W'), std::string::npos) << heard;
  const auto weighings =
      static_cast<std::size_t>(std::count(heard.begin(), heard.end(), 'H'));
  EXPECT_GE(weighings, readings.records.size()) << heard;
  EXPECT_LE(weighings, readings.records.size() + 1) << heard;
}

TEST(WatchDuration, EndsByItselfAndSaysWhetherTheReadingsCame) {
  struct Case {
    const char* name;
    bool answers;
    std::vector<std::string> args;
    int status;
    const char* err;
    bool readings;
  };
  const Case cases[] = {
      {"polling",
       true,
       {"--rate", "10", "--duration", "2"},
       0,
       "stopped after 2 seconds",
       true},
      // Too few readings in the time is no success.
      {"short_of_the_count",
       true,
       {"--rate", "10", "--duration", "2", "--count", "1000"},
       1,
       "of the 1000 readings asked for came in 2 seconds",
       true},
      // The time counts from the start, a scale that never answers too.
      {"silent_scale",
       false,
       {"--duration", "1"},
       0,
       "stopped after 1 second",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedScale scale(c.answers);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "csv"});
    const ProgramRun run = Watch(scale, args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("sequence,time,", 0), 0u) << lines[0];
    EXPECT_EQ(lines.size() > 1, c.readings) << run.out;
  }
}

// Link events in CSV go to standard error, as text, so that standard output
// holds the header and readings only.
TEST(WatchCsv, LinkEventsOnStandardError) {
  ScriptedScale scale(true, {{"W", "\n?\r\x03"}});
  const ProgramRun run =
      Watch(scale, {"--format", "csv", "--duration", "2", "--rate", "10"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
  EXPECT_TRUE(HasEventLine(run.err)) << run.err;
}

// TZ set for the child only, and put back.
class ChildTimeZone {
 public:
  explicit ChildTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
  }
  ~ChildTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(WatchTime, IsoWithMillisecondsAndTheLocalOffset) {
  const std::pair<const char*, const char*> zones[] = {
      {"XXX-5:45", "+05:45"}, {"XXX+3:30", "-03:30"}, {"UTC0", "+00:00"}};
  for (const auto& [zone, offset] : zones) {
    ScriptedScale scale(true);
    ProgramRun run;
    {
      ChildTimeZone tz(zone);
      run = Watch(scale, {"--count", "1", "--json"});
    }
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;  // connected, one reading
    for (const std::string& line : lines) {
      const std::string time = json::parse(line)["time"];
      EXPECT_TRUE(IsIsoTime(time)) << time;
      EXPECT_EQ(time.substr(time.size() - 6), offset) << zone << ": " << time;
    }
  }
}

}  // namespace
}  // namespace kolvar::app
