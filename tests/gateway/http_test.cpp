// The HTTP face's pure parts and its board: command bodies, bearer tokens,
// and the fan-out that keeps a slow reader from holding up a scale.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gateway/http_api.h"
#include "gateway/http_board.h"

namespace kolvar::gateway {
namespace {

using namespace std::chrono_literals;

// Runs every body through ParseCommandBody and compares either the request or a fragment of the
// problem text. The path has already fixed the kind of command, so a body may be blank or leave
// the command out, but it may not name a different one.
TEST(HttpApi, CommandBodies) {
  struct Case {
    CommandKind kind;
    std::string body;
    std::string problem;  // "" when it is a command
    // The id is compared as text, so a 23-digit number that fits no 64-bit integer must come back
    // digit for digit.
    std::string id;
  };
  const Case cases[] = {
      {CommandKind::kZero, "", "", ""},
      {CommandKind::kZero, "  \r\n", "", ""},
      {CommandKind::kTare, "{}", "", ""},
      {CommandKind::kWeigh, R"({"resolution": "high", "id": 7})", "", "7"},
      {CommandKind::kWeigh, R"({"id":12345678901234567890123})", "",
       "12345678901234567890123"},
      {CommandKind::kWeigh, R"({"command": "weigh"})", "", ""},
      {CommandKind::kZero, R"({"command": "tare"})", "the path says zero", ""},
      {CommandKind::kZero, "{not json", "not a JSON object", ""},
      {CommandKind::kZero, "[]", "not a JSON object", ""},
      {CommandKind::kZero, R"({"resolution": "high"})", "goes with weigh only",
       ""},
      {CommandKind::kZero, R"({"colour": 1})", "unknown key", ""},
      {CommandKind::kZero, R"({"id": 1, "id": 2})", "names a key twice", ""},
      {CommandKind::kZero, "{\"id\": \"" + std::string(5000, 'x') + "\"}",
       "longer than 4096 bytes", ""},
  };
  for (const Case& c : cases) {
    // The oversized body is 5010 bytes long, so a failure prints just its first 60.
    SCOPED_TRACE(c.body.substr(0, 60));
    const CommandParse parse = ParseCommandBody(c.kind, c.body);
    if (c.problem.empty()) {
      // The checks below dereference the request, so a failure here has to end the test.
      ASSERT_TRUE(parse.request) << parse.problem;
      EXPECT_EQ(parse.request->kind, c.kind);
      EXPECT_EQ(parse.request->id, c.id);
    } else {
      EXPECT_FALSE(parse.request);
      EXPECT_NE(parse.problem.find(c.problem), std::string::npos)
          << parse.problem;
    }
  }
  // The table has no column for the resolution, so its way into the request is checked apart.
  EXPECT_EQ(ParseCommandBody(CommandKind::kWeigh, R"({"resolution":"high"})")
                .request->resolution,
            Resolution::kHigh);
}

// The scheme is matched without regard to case and extra spaces around the token are dropped, but
// a space must part the two and a token must follow.
TEST(HttpApi, BearerTokens) {
  EXPECT_EQ(BearerToken("Bearer abc"), "abc");
  EXPECT_EQ(BearerToken("bearer abc "), "abc");
  EXPECT_EQ(BearerToken("BEARER   abc"), "abc");
  for (const char* bad : {"", "Bearer", "Bearer ", "Bearer    ", "Basic abc",
                          "Bearerabc", "abc"}) {
    EXPECT_FALSE(BearerToken(bad)) << bad;
  }
  // The wrong tokens are near misses: one character short, one too long, a different first
  // character, and a last character that differs only in case.
  EXPECT_TRUE(TokenMatches("0123456789abcdef", "0123456789abcdef"));
  for (const char* wrong : {"", "0123456789abcde", "0123456789abcdefg",
                            "x123456789abcdef", "0123456789abcdeF"}) {
    EXPECT_FALSE(TokenMatches("0123456789abcdef", wrong)) << wrong;
  }
  // Equality is not enough: an empty token does not match even another empty one.
  EXPECT_FALSE(TokenMatches("", ""));
}

std::vector<ScaleConfig> Scales(std::initializer_list<const char*> names) {
  std::vector<ScaleConfig> scales;
  for (const char* name : names) {
    ScaleConfig scale;
    scale.name = name;
    scale.settings.link = LinkKind::kSimulated;
    scales.push_back(scale);
  }
  return scales;
}

// Next has three answers here: text to send, an empty string when nothing is waiting, and no value
// once the streams are closed.
TEST(HttpBoard, AReaderThatFallsBehindGetsOneSnapshotInPlaceOfTheBacklog) {
  ScaleBoard board;
  board.SetScales(Scales({"lane-1"}));
  const auto stream = board.Open();
  ASSERT_TRUE(stream);
  ASSERT_NE(board.Next(*stream, 0ms)->find("event: snapshot"),
            std::string::npos);
  // The scale's thread only appends, however far behind the reader is.
  for (int i = 1; i <= 10 * static_cast<int>(ScaleBoard::kMaxQueuedMessages);
       ++i) {
    board.ScaleReading("lane-1", "{\"sequence\":" + std::to_string(i) + "}");
  }
  // Nothing has been taken since the first snapshot, so it is the appending side that must keep
  // the bound.
  EXPECT_LE(stream->messages.size(), ScaleBoard::kMaxQueuedMessages);
  const std::optional<std::string> next = board.Next(*stream, 0ms);
  ASSERT_TRUE(next);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(next->rfind("event: snapshot\n", 0), 0u) << next->substr(0, 80);
  // The loop ends at 10 * 256 = 2560, so the snapshot must hold the newest reading. The number is
  // written out and has to change along with kMaxQueuedMessages.
  EXPECT_NE(next->find("\"reading\":{\"sequence\":2560}"), std::string::npos);
  EXPECT_EQ(next->find("event: reading"), std::string::npos);
  // Then news again, as it comes.
  board.ScaleState("lane-1", "online");
  EXPECT_EQ(board.Next(*stream, 0ms)->rfind("event: state\n", 0), 0u);
  EXPECT_EQ(board.Next(*stream, 0ms), "");
  board.CloseAll();
  EXPECT_FALSE(board.Next(*stream, 1s));
}

// At the limit Open returns null, and closing one stream frees its place for another.
TEST(HttpBoard, StreamsAreBounded) {
  ScaleBoard board;
  std::vector<std::shared_ptr<ScaleBoard::Stream>> open;
  for (std::size_t i = 0; i < ScaleBoard::kMaxStreams; ++i) {
    open.push_back(board.Open());
    ASSERT_TRUE(open.back());
  }
  EXPECT_FALSE(board.Open());
  board.Close(open.back());
  EXPECT_TRUE(board.Open());
}

// Follows one scale through its stages: unknown, listed but not serving, serving, gone, and
// dropped from the configuration. SendCommand's answer tells a scale that is absent from one that
// merely cannot take a command now.
TEST(HttpBoard, CommandsReachOnlyAScaleThatServes) {
  ScaleBoard board;
  board.SetScales(Scales({"lane-1", "lane-2"}));
  std::vector<std::string> handed;
  const auto send = [&](const char* name) {
    return board.SendCommand(name, CommandRequest{CommandKind::kZero, {}, ""},
                             [](const std::string&) {});
  };
  EXPECT_EQ(send("nope"), ScaleBoard::Submitted::kNoSuchScale);
  EXPECT_EQ(send("lane-1"), ScaleBoard::Submitted::kNotServing);
  board.ScaleServing("lane-1",
                     [&](CommandRequest request, ScaleObserver::Reply reply) {
                       handed.push_back(CommandName(request.kind));
                       reply("{\"ok\":true}");
                     });
  EXPECT_EQ(send("lane-1"), ScaleBoard::Submitted::kYes);
  // Read with no wait in between, so the handler must have run before SendCommand returned.
  EXPECT_EQ(handed, std::vector<std::string>{"zero"});
  const auto json = nlohmann::json::parse(*board.ScaleJson("lane-1"));
  EXPECT_EQ(json["serving"], true);
  // Of the two commands sent to lane-1 so far, the one refused as not serving is not counted.
  EXPECT_EQ(json["counters"]["commands"], 1);
  EXPECT_EQ(json["reading"], nullptr);
  board.ScaleGone("lane-1");
  // ScaleGone takes away the handler but leaves the scale listed, hence kNotServing and not
  // kNoSuchScale.
  EXPECT_EQ(send("lane-1"), ScaleBoard::Submitted::kNotServing);
  // A scale the configuration drops leaves the board.
  board.SetScales(Scales({"lane-2"}));
  EXPECT_EQ(send("lane-1"), ScaleBoard::Submitted::kNoSuchScale);
  EXPECT_FALSE(board.ScaleJson("lane-1"));
}

}  // namespace
}  // namespace kolvar::gateway
