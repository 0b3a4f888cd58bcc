// Reading commands off the wire, line timing and the faults' plans.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/framing.h"
#include "sim/command_reader.h"
#include "sim/fault.h"
#include "sim/serial_timing.h"

namespace kolvar::sim {
namespace {

using namespace std::chrono_literals;

// Checks the wire logic on its own, with no line and no waiting. CommandReader turns chunks of
// bytes into command letters, ParseSerialSettings turns a settings text into timing, and PlanReply
// turns a fault and a reply into pieces with delays and a possible hang-up. The first two run from
// tables, one test per row. The last test joins two of the parts: parsed timing goes into
// PlanReply and must come out as delays.
struct ReaderCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> chunks;
  std::vector<char> commands;
};

class CommandReading : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(CommandReading, FindsTheCommands) {
  // One reader takes all the chunks of a row, so a letter and its CR may arrive in separate calls
  // and still make one command.
  CommandReader reader;
  std::vector<char> got;
  for (const std::string& chunk : GetParam().chunks) {
    for (const char c : reader.Feed(chunk)) got.push_back(c);
  }
  EXPECT_EQ(got, GetParam().commands);
}

// The noise row gives its length, 6, because the text starts with a zero byte that would otherwise
// end it. A line with two letters, or a flood of 100,000, yields a single kUnreadable, and the
// line after it reads normally.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandReading,
    ::testing::Values(
        ReaderCase{"one", {"W\r"}, {'W'}},
        ReaderCase{"several", {"Z\rT\rS\r"}, {'Z', 'T', 'S'}},
        ReaderCase{"split", {"H", "\r", "M", "\r"}, {'H', 'M'}},
        ReaderCase{"crlf", {"W\r\nS\r\n"}, {'W', 'S'}},
        ReaderCase{"noise", {std::string("\x00\xFF W\x7F\r", 6)}, {'W'}},
        ReaderCase{"empty_lines", {"\r\r\n\r"}, {}},
        ReaderCase{"two_letters", {"XW\r", "S\r"}, {kUnreadable, 'S'}},
        ReaderCase{"no_cr_yet", {"W"}, {}},
        ReaderCase{"long_flood",
                   {std::string(100000, 'W') + "\rS\r"},
                   {kUnreadable, 'S'}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SettingsCase {
  const char* text;
  long baud;
  // Start bit, data bits, parity bit if there is one, and stop bits.
  double bits;
};

class SerialSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SerialSettings, GiveBitsPerCharacter) {
  const SerialTiming t = ParseSerialSettings(GetParam().text);
  EXPECT_EQ(t.baud, GetParam().baud);
  EXPECT_DOUBLE_EQ(t.bits_per_char, GetParam().bits);
}

// For example E,7,1 is 1 + 7 + 1 + 1 = 10 bits, and M,5,1.5 is 1 + 5 + 1 + 1.5 = 8.5. With no
// parity, n,8,1 also comes to 10. Lower case and blanks around the fields are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialSettings,
    ::testing::Values(SettingsCase{"9600,E,7,1", 9600, 10},
                      SettingsCase{"9600,n,8,1", 9600, 10},
                      SettingsCase{"1200,O,8,2", 1200, 12},
                      SettingsCase{"300,M,5,1.5", 300, 8.5},
                      SettingsCase{" 19200 , S , 6 , 1 ", 19200, 9}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SerialSettings, WireTimeIsBitsOverBaud) {
  // 96 characters of 10 bits are 960 bits, which at 9600 baud take a tenth of a second.
  EXPECT_EQ(ParseSerialSettings("9600,E,7,1").WireTime(96), 100ms);
}

TEST(SerialSettings, BadTextsNameTheField) {
  // Each bad text is paired with words its error message must contain, so the user learns which
  // field to correct.
  const std::pair<const char*, const char*> bad[] = {
      {"9600,E,7", "four fields"}, {"fast,E,7,1", "baud"},
      {"0,E,7,1", "baud"},         {"9600,X,7,1", "parity"},
      {"9600,E,9,1", "data bits"}, {"9600,E,7,3", "stop bits"},
      {"", "four fields"}};
  for (const auto& [text, why] : bad) {
    try {
      ParseSerialSettings(text);
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  }
}

TEST(Faults, NamesRoundTrip) {
  for (const Fault f : {Fault::kNone, Fault::kSilent, Fault::kQuestion,
                        Fault::kGarbage, Fault::kPieces, Fault::kDrop}) {
    EXPECT_EQ(FaultFromName(FaultName(f)), f);
  }
  EXPECT_THROW(FaultFromName("loud"), std::invalid_argument);
}

std::string Joined(const ReplyPlan& plan) {
  std::string all;
  for (const ReplyPiece& p : plan.pieces) all += p.bytes;
  return all;
}

TEST(Faults, PlansPutTheRightBytesOnTheWire) {
  const std::string reply = "\n   12.34 lb\r\n@@@\r\x03";
  const ReplyPlan none = PlanReply(Fault::kNone, reply, std::nullopt);
  EXPECT_EQ(Joined(none), reply);
  EXPECT_EQ(none.pieces.size(), 1u);
  EXPECT_EQ(none.pieces[0].delay, 0ns);
  EXPECT_FALSE(none.hang_up);

  EXPECT_TRUE(PlanReply(Fault::kSilent, reply, std::nullopt).pieces.empty());
  EXPECT_EQ(Joined(PlanReply(Fault::kQuestion, reply, std::nullopt)),
            "\n?\r\x03");

  const std::string garbage =
      Joined(PlanReply(Fault::kGarbage, reply, std::nullopt));
  // Garbage must not pass for a real reply, so it neither starts with LF nor holds a question
  // mark. It still ends in the terminator, so a reader gets a complete but meaningless reply.
  EXPECT_NE(garbage.front(), tqs::kLf);
  EXPECT_EQ(garbage.find('?'), std::string::npos);
  EXPECT_EQ(garbage.substr(garbage.size() - 2), tqs::kTerminator);

  const ReplyPlan pieces = PlanReply(Fault::kPieces, reply, std::nullopt);
  EXPECT_EQ(Joined(pieces), reply);
  // An assertion, because the next line reads the second piece.
  ASSERT_GE(pieces.pieces.size(), 2u);
  EXPECT_EQ(pieces.pieces[1].delay, kPieceGap);

  const ReplyPlan drop = PlanReply(Fault::kDrop, reply, std::nullopt);
  EXPECT_TRUE(drop.hang_up);
  // The reply has 19 bytes and 19 / 2 is 9, so the cut falls after "12.34", before the unit and
  // the terminator.
  EXPECT_EQ(Joined(drop), reply.substr(0, reply.size() / 2));
}

TEST(Faults, LineTimingHoldsEachPieceBack) {
  const SerialTiming t = ParseSerialSettings("9600,E,7,1");
  const std::string reply(20, 'x');
  EXPECT_EQ(PlanReply(Fault::kNone, reply, t).pieces[0].delay, t.WireTime(20));
  const ReplyPlan pieces = PlanReply(Fault::kPieces, reply, t);
  // The gap comes on top of the wire time, and that time is counted for this piece's own bytes,
  // not the whole reply.
  EXPECT_EQ(pieces.pieces[1].delay,
            kPieceGap + t.WireTime(pieces.pieces[1].bytes.size()));
}

}  // namespace
}  // namespace kolvar::sim
