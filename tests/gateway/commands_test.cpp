/*
 * Checks how a command payload becomes a request and how an outcome becomes the JSON reply. The
 * parsing half runs a table of payloads through ParseCommand, each row with the request it must
 * give or the words the refusal must contain. The reply half builds requests and results by hand
 * and passes them to StatusReply, WeighReply and ErrorReply, so neither a scale nor a broker is
 * needed. The id ties both halves together: it comes back from parsing even when the command is
 * refused, so that an error can still be matched to its request.
 */
#include "gateway/commands.h"

#include <gtest/gtest.h>

namespace kolvar::gateway {
namespace {

// One row of the parsing table. In refused rows kind and resolution are fillers, since the test
// compares them only when a request came back.
struct CommandCase {
  const char* name;
  const char* payload;
  bool accepted;
  CommandKind kind;
  Resolution resolution;
  const char* problem;  // part of it, when refused
  const char* id;       // the id as JSON, "null" for none
};

class CommandParsing : public ::testing::TestWithParam<CommandCase> {};

// The branch follows what ParseCommand returned, not what the row expects. A row with the wrong
// outcome therefore fails on the first check and still shows the details of what was parsed.
TEST_P(CommandParsing, ReadsWordsAndObjects) {
  const CommandCase& c = GetParam();
  const CommandParse parse = ParseCommand(c.payload);
  EXPECT_EQ(parse.request.has_value(), c.accepted) << parse.problem;
  if (parse.request) {
    EXPECT_EQ(parse.request->kind, c.kind);
    EXPECT_EQ(parse.request->resolution, c.resolution);
    // dump() gives JSON text, so the type of the id counts too: the text id is compared with its
    // quotes, \"a-1\", and the number as a bare 3.
    EXPECT_EQ(parse.request->id.dump(), c.id);
    EXPECT_EQ(parse.problem, "");
  } else {
    EXPECT_NE(parse.problem.find(c.problem), std::string::npos)
        << parse.problem;
  }
  // Checked for refusals as well: {"id": 9} has no command and is refused, yet parse.id must still
  // be 9.
  EXPECT_EQ(parse.id.dump(), c.id);
}

using K = CommandKind;
using R = Resolution;

// Bare words may have blanks around them but must be in lower case. Objects may hold only known
// keys, and a resolution is refused with zero. An empty payload counts as an unknown word, not as
// broken JSON.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandParsing,
    ::testing::Values(
        CommandCase{"Zero", "zero", true, K::kZero, R::kStandard, "", "null"},
        CommandCase{"TareWithBlanks", " tare\n", true, K::kTare, R::kStandard,
                    "", "null"},
        CommandCase{"Units", "units", true, K::kUnits, R::kStandard, "",
                    "null"},
        CommandCase{"Weigh", "weigh", true, K::kWeigh, R::kStandard, "",
                    "null"},
        CommandCase{"Object", "{\"command\": \"zero\", \"id\": \"a-1\"}", true,
                    K::kZero, R::kStandard, "", "\"a-1\""},
        CommandCase{"HighWeight",
                    "{\"command\": \"weigh\", \"resolution\": \"high\", "
                    "\"id\": 3}",
                    true, K::kWeigh, R::kHigh, "", "3"},
        CommandCase{"MetroWeight",
                    "{\"command\": \"weigh\", \"resolution\": \"metro\"}", true,
                    K::kWeigh, R::kMetrology, "", "null"},
        CommandCase{"UnknownWord", "explode", false, K::kZero, R::kStandard,
                    "no such command", "null"},
        CommandCase{"Empty", "", false, K::kZero, R::kStandard,
                    "no such command", "null"},
        CommandCase{"UpperCase", "ZERO", false, K::kZero, R::kStandard,
                    "no such command", "null"},
        CommandCase{"BrokenJson", "{\"command\": ", false, K::kZero,
                    R::kStandard, "not valid JSON", "null"},
        CommandCase{"NoCommand", "{\"id\": 9}", false, K::kZero, R::kStandard,
                    "\"command\" must be", "9"},
        CommandCase{"CommandNotText", "{\"command\": 1}", false, K::kZero,
                    R::kStandard, "\"command\" must be", "null"},
        CommandCase{"UnknownKey", "{\"command\": \"zero\", \"force\": true}",
                    false, K::kZero, R::kStandard, "unknown key \"force\"",
                    "null"},
        CommandCase{"ResolutionOnZero",
                    "{\"command\": \"zero\", \"resolution\": \"high\"}", false,
                    K::kZero, R::kStandard, "goes with weigh only", "null"},
        CommandCase{"BadResolution",
                    "{\"command\": \"weigh\", \"resolution\": \"fine\"}", false,
                    K::kZero, R::kStandard,
                    "\"resolution\" must be std, high or metro", "null"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) {
      // GoogleTest appends this to the test's name, so each row needs its own name made of letters
      // and digits.
      return info.param.name;
    });

// The payload is well-formed JSON with a good command, so its length is the one reason to refuse
// it. With a limit of 4096 it has 27 + 4096 + 2 = 4125 bytes. The null id shows that the object
// was not parsed to fetch it.
TEST(CommandParsing, RefusesAnOverlongPayloadUnread) {
  const std::string payload = "{\"command\": \"zero\", \"id\": \"" +
                              std::string(kMaxCommandBytes, 'x') + "\"}";
  const CommandParse parse = ParseCommand(payload);
  EXPECT_FALSE(parse.request);
  EXPECT_NE(parse.problem.find("longer than 4096 bytes"), std::string::npos);
  EXPECT_TRUE(parse.id.is_null());
}

Status TakenTareStatus() {
  Status s;
  s.has_third_byte = true;
  s.net = true;
  s.chars = "@@B";
  return s;
}

// "ok" says that the exchange with the scale worked, "taken" whether the scale acted on it. A zero
// refused because of motion is therefore ok but not taken, and carries the reasons in "refusal".
TEST(CommandReplies, SayWhetherTheScaleTookAZeroOrATare) {
  CommandRequest tare{CommandKind::kTare, Resolution::kStandard, 5};
  const Json taken = StatusReply(tare, Result<Status>(TakenTareStatus()));
  EXPECT_EQ(taken["command"], "tare");
  EXPECT_EQ(taken["id"], 5);
  EXPECT_EQ(taken["ok"], true);
  EXPECT_EQ(taken["taken"], true);
  EXPECT_FALSE(taken.contains("refusal"));
  EXPECT_EQ(taken["flags"]["net"], true);

  Status moving;
  moving.in_motion = true;
  const Json refused = StatusReply(
      CommandRequest{CommandKind::kZero, Resolution::kStandard, nullptr},
      Result<Status>(moving));
  EXPECT_EQ(refused["ok"], true);
  EXPECT_EQ(refused["taken"], false);
  EXPECT_FALSE(refused.contains("id"));
  // Asserted because the next check reads element 0.
  ASSERT_EQ(refused["refusal"].size(), 1u);
  EXPECT_NE(refused["refusal"][0].get<std::string>().find("motion"),
            std::string::npos);

  // Units gets no "taken" key at all, rather than a false one.
  const Json units = StatusReply(
      CommandRequest{CommandKind::kUnits, Resolution::kStandard, nullptr},
      Result<Status>(Status{}));
  EXPECT_FALSE(units.contains("taken"));
}

TEST(CommandReplies, CarryTheReasonOfAFailure) {
  const Json failed = StatusReply(
      CommandRequest{CommandKind::kZero, Resolution::kStandard, nullptr},
      Result<Status>(Failure{4, "No reply within 3 seconds"}));
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"], "No reply within 3 seconds");
  EXPECT_FALSE(failed.contains("flags"));

  Reading r;
  // 1.5 has an exact binary form, so the float survives the way into JSON and can be compared with
  // == further down.
  r.value = 1.5f;
  r.units = kvKilograms;
  r.text = "1.50 kg";
  const Json weighed =
      WeighReply(CommandRequest{CommandKind::kWeigh, Resolution::kHigh, "w"},
                 Result<Reading>(r), 3);
  EXPECT_EQ(weighed["ok"], true);
  EXPECT_EQ(weighed["id"], "w");
  EXPECT_EQ(weighed["reading"]["value"], 1.5);
  EXPECT_EQ(weighed["reading"]["units"], "kg");

  // Comparing the whole object also proves that an empty command name adds no "command" key.
  const Json error = ErrorReply("", 4, "no such command");
  EXPECT_EQ(
      error,
      Json::parse(R"({"id": 4, "ok": false, "error": "no such command"})"));
}

}  // namespace
}  // namespace kolvar::gateway
