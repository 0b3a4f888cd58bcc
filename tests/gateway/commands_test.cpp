/*
 * Checks how a command payload becomes a request and how its outcome becomes a JSON reply. A table
 * drives ParseCommand through bare words and JSON objects, accepted and refused. Further tests
 * hand made-up results to StatusReply, WeighReply and ErrorReply, with no scale involved, and look
 * at the keys of the Json they return. The request's id travels beside that Json as raw text, and
 * ReplyText puts it in at the end, so a client gets back the very bytes it sent.
 */
#include "gateway/commands.h"

#include <gtest/gtest.h>

namespace kolvar::gateway {
namespace {

// One row of the parsing table. In a refused row the kind and resolution are fillers, since the
// test compares them only when there is a request.
struct CommandCase {
  const char* name;
  const char* payload;
  bool accepted;
  CommandKind kind;
  Resolution resolution;
  // Searched for as a substring, so a row may give just the telling words. An accepted row leaves
  // it empty, and the test then wants the parse's own problem to be exactly empty.
  const char* problem;  // part of it, when refused
  // Raw JSON, so a text id keeps its quotes: the id a-1 is held as five characters, quotes
  // included. Compared for refused rows too.
  const char* id;       // the id as the request wrote it, "" for none
};

class CommandParsing : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandParsing, ReadsWordsAndObjects) {
  const CommandCase& c = GetParam();
  const CommandParse parse = ParseCommand(c.payload);
  EXPECT_EQ(parse.request.has_value(), c.accepted) << parse.problem;
  if (parse.request) {
    EXPECT_EQ(parse.request->kind, c.kind);
    EXPECT_EQ(parse.request->resolution, c.resolution);
    EXPECT_EQ(parse.request->id, c.id);
    EXPECT_EQ(parse.problem, "");
  } else {
    EXPECT_NE(parse.problem.find(c.problem), std::string::npos)
        << parse.problem;
  }
  // Outside the branch because a refusal can still carry an id, which lets the error reply be
  // matched to its request. The NoCommand row is refused yet gives back 9; the rows with duplicate
  // keys give back none.
  EXPECT_EQ(parse.id, c.id);
}

using K = CommandKind;
using R = Resolution;

INSTANTIATE_TEST_SUITE_P(
    Table, CommandParsing,
    ::testing::Values(
        CommandCase{"Zero", "zero", true, K::kZero, R::kStandard, "", ""},
        CommandCase{"TareWithBlanks", " tare\n", true, K::kTare, R::kStandard,
                    "", ""},
        CommandCase{"Units", "units", true, K::kUnits, R::kStandard, "", ""},
        CommandCase{"Weigh", "weigh", true, K::kWeigh, R::kStandard, "", ""},
        CommandCase{"Object", "{\"command\": \"zero\", \"id\": \"a-1\"}", true,
                    K::kZero, R::kStandard, "", "\"a-1\""},
        CommandCase{"HighWeight",
                    "{\"command\": \"weigh\", \"resolution\": \"high\", "
                    "\"id\": 3}",
                    true, K::kWeigh, R::kHigh, "", "3"},
        CommandCase{"MetroWeight",
                    "{\"command\": \"weigh\", \"resolution\": \"metro\"}", true,
                    K::kWeigh, R::kMetrology, "", ""},
        CommandCase{"MetrologyWeight",
                    "{\"command\": \"weigh\", \"resolution\": "
                    "\"metrology\"}",
                    true, K::kWeigh, R::kMetrology, "", ""},
        CommandCase{"StandardWeight",
                    "{\"command\": \"weigh\", \"resolution\": \"standard\"}",
                    true, K::kWeigh, R::kStandard, "", ""},
        CommandCase{"StdWeight",
                    "{\"command\": \"weigh\", \"resolution\": \"std\"}", true,
                    K::kWeigh, R::kStandard, "", ""},
        CommandCase{"LongNumberId",
                    "{\"command\": \"zero\", \"id\": 12345678901234567890123}",
                    true, K::kZero, R::kStandard, "",
                    "12345678901234567890123"},
        CommandCase{"IdAsWritten", "{\"id\" :1.50e1 ,\"command\": \"tare\"}",
                    true, K::kTare, R::kStandard, "", "1.50e1"},
        CommandCase{
            "TextIdWithEscapes",
            "{\"command\": \"zero\", \"\\u0069d\": \"\\u00e9 \\\"x\\\"\"}",
            true, K::kZero, R::kStandard, "", "\"\\u00e9 \\\"x\\\"\""},
        CommandCase{"ObjectId",
                    "{\"command\": \"zero\", \"id\": {\"a\": [1, \"}\"]}}",
                    true, K::kZero, R::kStandard, "", "{\"a\": [1, \"}\"]}"},
        CommandCase{"DuplicateKey",
                    "{\"command\": \"zero\", \"command\": \"tare\"}", false,
                    K::kZero, R::kStandard, "names a key twice", ""},
        CommandCase{"DuplicateId",
                    "{\"command\": \"zero\", \"id\": 1, \"id\": 2}", false,
                    K::kZero, R::kStandard, "names a key twice", ""},
        CommandCase{"DuplicateInsideTheId",
                    "{\"command\": \"zero\", \"id\": {\"a\": 1, \"a\": 2}}",
                    false, K::kZero, R::kStandard, "names a key twice", ""},
        CommandCase{"UnknownWord", "explode", false, K::kZero, R::kStandard,
                    "no such command", ""},
        CommandCase{"Empty", "", false, K::kZero, R::kStandard,
                    "no such command", ""},
        CommandCase{"UpperCase", "ZERO", false, K::kZero, R::kStandard,
                    "no such command", ""},
        CommandCase{"BrokenJson", "{\"command\": ", false, K::kZero,
                    R::kStandard, "not valid JSON", ""},
        CommandCase{"NoCommand", "{\"id\": 9}", false, K::kZero, R::kStandard,
                    "\"command\" must be", "9"},
        CommandCase{"CommandNotText", "{\"command\": 1}", false, K::kZero,
                    R::kStandard, "\"command\" must be", ""},
        CommandCase{"UnknownKey", "{\"command\": \"zero\", \"force\": true}",
                    false, K::kZero, R::kStandard, "unknown key \"force\"", ""},
        CommandCase{"ResolutionOnZero",
                    "{\"command\": \"zero\", \"resolution\": \"high\"}", false,
                    K::kZero, R::kStandard, "goes with weigh only", ""},
        CommandCase{"BadResolution",
                    "{\"command\": \"weigh\", \"resolution\": \"fine\"}", false,
                    K::kZero, R::kStandard,
                    "\"resolution\" must be \"standard\", \"high\" or "
                    "\"metrology\"",
                    ""}),
    [](const ::testing::TestParamInfo<CommandCase>& info) {
      // GoogleTest builds the test's name from this, so row names must be unique and hold letters
      // and digits, without blanks or dashes.
      return info.param.name;
    });

TEST(CommandParsing, RefusesAnOverlongPayloadUnread) {
  // The run of x alone fills the limit and the JSON around it adds 29 bytes, so the payload is
  // well formed and fails on its length alone.
  const std::string payload = "{\"command\": \"zero\", \"id\": \"" +
                              std::string(kMaxCommandBytes, 'x') + "\"}";
  const CommandParse parse = ParseCommand(payload);
  EXPECT_FALSE(parse.request);
  EXPECT_NE(parse.problem.find("longer than 4096 bytes"), std::string::npos);
  // Empty although the payload has a proper id: the length is judged before anything is looked up
  // in it.
  EXPECT_TRUE(parse.id.empty());
}

// A status with the net flag set and the third byte marked as present, which StatusReply must
// report as a tare that was taken.
Status TakenTareStatus() {
  Status s;
  s.has_third_byte = true;
  s.net = true;
  s.chars = "@@B";
  return s;
}

TEST(CommandReplies, SayWhetherTheScaleTookAZeroOrATare) {
  CommandRequest tare{CommandKind::kTare, Resolution::kStandard, "5"};
  const Json taken = StatusReply(tare, Result<Status>(TakenTareStatus()));
  EXPECT_EQ(taken["command"], "tare");
  EXPECT_EQ(taken["ok"], true);
  EXPECT_EQ(taken["taken"], true);
  EXPECT_FALSE(taken.contains("refusal"));
  EXPECT_EQ(taken["flags"]["net"], true);

  Status moving;
  moving.in_motion = true;
  const Json refused =
      StatusReply(CommandRequest{CommandKind::kZero, Resolution::kStandard, ""},
                  Result<Status>(moving));
  // The two keys answer different questions: ok says that the scale replied, taken says whether it
  // acted. A scale in motion replies and still refuses the zero, so a client has to look at both.
  EXPECT_EQ(refused["ok"], true);
  EXPECT_EQ(refused["taken"], false);
  // Checked with ASSERT because the next line reads element 0. One flag set in the status gives
  // one reason.
  ASSERT_EQ(refused["refusal"].size(), 1u);
  EXPECT_NE(refused["refusal"][0].get<std::string>().find("motion"),
            std::string::npos);

  const Json units = StatusReply(
      CommandRequest{CommandKind::kUnits, Resolution::kStandard, ""},
      Result<Status>(Status{}));
  // Left out instead of false, so that a client does not read a refusal into a units command.
  EXPECT_FALSE(units.contains("taken"));
}

TEST(CommandReplies, CarryTheReasonOfAFailure) {
  const Json failed =
      StatusReply(CommandRequest{CommandKind::kZero, Resolution::kStandard, ""},
                  Result<Status>(Failure{4, "No reply within 3 seconds"}));
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"], "No reply within 3 seconds");
  // With a failure there is no status to take flags from.
  EXPECT_FALSE(failed.contains("flags"));

  Reading r;
  // 1.5 has an exact binary form, so the float still equals the double 1.5 in the reply. A value
  // such as 1.1 would differ after widening.
  r.value = 1.5f;
  r.units = kvKilograms;
  r.text = "1.50 kg";
  const Json weighed = WeighReply(
      CommandRequest{CommandKind::kWeigh, Resolution::kHigh, "\"w\""},
      Result<Reading>(r));
  EXPECT_EQ(weighed["ok"], true);
  EXPECT_EQ(weighed["weight"], 1.5);
  EXPECT_EQ(weighed["units"], "kg");
  EXPECT_EQ(weighed["weight_text"], "1.50 kg");
  EXPECT_FALSE(weighed.contains("sequence"));

  // Compares whole objects, so a command key, even an empty one, would fail here: an empty command
  // name leaves the key out.
  EXPECT_EQ(ErrorReply("", "no such command"),
            Json::parse(R"({"ok": false, "error": "no such command"})"));
}

TEST(CommandReplies, GiveTheIdBackAsTheRequestWroteIt) {
  const Json reply = ErrorReply("zero", "busy");
  // The id comes first and without added quotes, because it is already JSON text. The comparison
  // also fixes the order of the other keys.
  EXPECT_EQ(ReplyText(reply, "12345678901234567890123"),
            "{\"id\":12345678901234567890123,\"command\":\"zero\","
            "\"ok\":false,\"error\":\"busy\"}");
  EXPECT_EQ(ReplyText(reply, ""),
            "{\"command\":\"zero\",\"ok\":false,\"error\":\"busy\"}");
  // With nothing else in the object, no comma may follow the id.
  EXPECT_EQ(ReplyText(Json::object(), "\"\\u00e9\""), "{\"id\":\"\\u00e9\"}");
  // From the parse to the reply, byte for byte.
  const CommandParse parse =
      ParseCommand("{\"command\": \"units\", \"id\": 1.0E+2}");
  ASSERT_TRUE(parse.request);
  // The first 13 characters end with the comma after the id. A number parsed and printed again
  // would not keep the spelling 1.0E+2.
  EXPECT_EQ(
      ReplyText(ErrorReply("units", "x"), parse.request->id).substr(0, 13),
      "{\"id\":1.0E+2,");
}

}  // namespace
}  // namespace kolvar::gateway
