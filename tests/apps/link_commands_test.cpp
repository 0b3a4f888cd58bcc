// The one-shot commands end to end: the built program against a scripted
// scale on loopback TCP, a refused port and a missing serial device; and
// the words the link commands print.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_program.h"
#include "describe.h"
#include "kolvar/constants.h"
#include "scripted_scale.h"

namespace kolvar::app {
namespace {

// --- The words ---------------------------------------------------------

TEST(LinkWords, WeightsInEveryUnit) {
  // The words are compared whole, so spacing, decimal places and the unit's short name are all
  // part of what a row pins down.
  struct Case {
    float wt;
    int32_t units;
    const char* words;
  };
  // A pounds-ounces row is split by sixteens: 164.5 is 10 * 16 + 4.5, and -29 is -(16 + 13), with
  // the minus sign written once, before the pounds. 15.9999 shows where rounding carries: its
  // ounces would round to 16, so they become 1 lb 0 oz, while the total in brackets keeps the
  // digits it came with.
  const Case cases[] = {
      {12.34f, kvPounds, "12.34 lb"},
      {-0.5f, kvKilograms, "-0.5 kg"},
      {250, kvGrams, "250 g"},
      {8.25f, kvOunces, "8.25 oz"},
      {1234.5f, kvMetro, "1234.5 MM"},
      {12.34f, kvNotAvailable, "12.34 (no units)"},
      {12.34f, 77, "12.34 (no units)"},
      // Pounds-ounces weights arrive as ounces.
      {164.5f, kvPoundsOunces, "10 lb 4.5 oz (164.5 oz)"},
      {-29, kvPoundsOunces, "-1 lb 13 oz (-29 oz)"},
      {164.3f, kvPoundsOunces, "10 lb 4.3 oz (164.3 oz)"},
      {15.9999f, kvPoundsOunces, "1 lb 0 oz (15.9999 oz)"},
      {0, kvPoundsOunces, "0 lb 0 oz (0 oz)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WeightWords(c.wt, c.units), c.words) << c.wt << " " << c.units;
  }
  // Widened as it is, 12.34f becomes about 12.34000015, which this comparison would not accept.
  // The result has to be the double nearest to the short decimal a person would write for the
  // float.
  EXPECT_DOUBLE_EQ(ShortDouble(12.34f), 12.34);
}

TEST(LinkWords, StatusFlags) {
  // With no flag set the words are still not empty: the absence of motion reads as "stable". Gross
  // is left out, because no third byte has told the mode.
  StatusFlags stable;
  EXPECT_EQ(JoinWords(StatusWords(stable)), "stable");

  StatusFlags busy;
  busy.in_motion = true;
  busy.at_zero = true;
  busy.over_capacity = true;
  busy.calib_error = true;
  // Without a third status byte, net and range mean nothing.
  busy.net = true;
  // The zero error is a third-byte flag too, so the words below leave it out while has_third_byte
  // is false. The calibration error does not wait for that byte and is named both times.
  busy.zero_error = true;
  EXPECT_EQ(JoinWords(StatusWords(busy)),
            "in motion, at zero, over capacity, calibration error");
  // The same flags now bring out net, high range and zero error. They take their places between
  // "at zero" and the capacity condition, so the order of the words is fixed and not the order in
  // which the flags were set.
  busy.has_third_byte = true;
  busy.high_range = true;
  EXPECT_EQ(JoinWords(StatusWords(busy)),
            "in motion, at zero, net, high range, zero error, over capacity, "
            "calibration error");
  // Once the mode is known, a cleared net flag is itself information and is said as "gross".
  busy.net = false;
  EXPECT_NE(JoinWords(StatusWords(busy)).find("gross"), std::string::npos);
}

// Status flags from the bytes a scale sends, as the control decodes them.
StatusFlags Flags(const char* bytes) {
  // The string needs at least two characters. The third may be the terminating zero, which is read
  // below as "no third byte"; calib_error keeps its default, since none of these bits sets it.
  StatusFlags f;
  const int b1 = bytes[0], b2 = bytes[1];
  // The letters in the tables are bit patterns on 0x40: '@' is 0x40 with no flag, 'A' is 0x41 with
  // bit 0, 'B' is 0x42 with bit 1 and 'C' is 0x43 with both. So "C@D" is in motion and at zero,
  // and "@C@" is under and over capacity at once.
  f.in_motion = (b1 & 0x01) != 0;
  f.at_zero = (b1 & 0x02) != 0;
  f.under_capacity = (b2 & 0x01) != 0;
  f.over_capacity = (b2 & 0x02) != 0;
  // Two things must hold: bit 0x40 of the second byte and a third byte that is there. "00" fails
  // the first, as '0' is 0x30; "@@" passes it but ends there, so bytes[2] is zero.
  f.has_third_byte = (b2 & 0x40) != 0 && bytes[2] != 0;
  if (f.has_third_byte) {
    const int b3 = bytes[2];
    // High range takes both low bits, so the mask is compared and not just tested. 'C' (0x43) is
    // high range, 'D' (0x44) net, 'H' (0x48) zero error, 'L' (0x4C) net with a zero error, and 'G'
    // (0x47) net in the high range.
    f.high_range = (b3 & 0x03) == 0x03;
    f.net = (b3 & 0x04) != 0;
    f.zero_error = (b3 & 0x08) != 0;
  }
  return f;
}

// One formatter for a reading, whichever command shows it: beyond capacity
// the condition stands where the weight would.
TEST(LinkWords, AReadingIsAWeightOrTheCapacityCondition) {
  // The status is given as the bytes a scale would send and goes through Flags, so a row reads
  // like a reply.
  struct Case {
    float wt;
    int32_t units;
    const char* status;
    const char* words;
  };
  // Two blanks part the weight from the status. A capacity condition moves into the weight's place
  // and is not repeated among the status words; with both capacity bits set, over comes before
  // under. A weight of 0 in motion is still a weight and is shown as one.
  const Case cases[] = {
      {12.34f, kvPounds, "@@@", "12.34 lb  stable, gross"},
      {0, kvKilograms, "B@@", "0 kg  stable, at zero, gross"},
      {43.55f, kvPoundsOunces, "@@D", "2 lb 11.55 oz (43.55 oz)  stable, net"},
      {0, kvKilograms, "@BC", "over capacity  stable, gross, high range"},
      {0, kvPoundsOunces, "A@@", "0 lb 0 oz (0 oz)  in motion, gross"},
      {0, kvPoundsOunces, "A@D", "0 lb 0 oz (0 oz)  in motion, net"},
      {0, kvMetro, "@A@", "under capacity  stable, gross"},
      {0, kvGrams, "@A", "under capacity  stable"},
      {0, kvGrams, "@C@", "over capacity, under capacity  stable, gross"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadingWords(c.wt, c.units, Flags(c.status)), c.words)
        << c.status;
  }
  // The last argument is the least width of the weight column. "1.5 kg" has six characters, so two
  // blanks fill it to 8 and the usual two follow, which makes the four seen here.
  EXPECT_EQ(ReadingWords(1.5f, kvKilograms, Flags("@@@"), 8),
            "1.5 kg    stable, gross");
}

TEST(LinkWords, PoundsOuncesSplitWithOneSign) {
  struct Case {
    float ounces;
    double pounds;
    double rest;
  };
  // Pounds are cut toward zero and both parts carry the sign of the whole: -29 gives -1 and -13.
  // The rest is compared exactly, so it must be the double 11.55 itself; 43.55f - 32 is about
  // 11.5499992 and would not do. 15.9999 rounds up to a full pound on either side of zero.
  const Case cases[] = {
      {43.55f, 2, 11.55}, {164.5f, 10, 4.5}, {-29, -1, -13}, {-0.5f, 0, -0.5},
      {15.9999f, 1, 0},   {0, 0, 0},         {16, 1, 0},     {-15.9999f, -1, 0},
  };
  for (const Case& c : cases) {
    const PoundsOunces split = SplitOunces(c.ounces);
    EXPECT_EQ(split.pounds, c.pounds) << c.ounces;
    EXPECT_EQ(split.ounces, c.rest) << c.ounces;
    // EXPECT_EQ holds -0.0 and 0.0 equal, so the sign bit needs its own check. Cutting -0.5 / 16
    // toward zero gives -0.0, which would be printed as "-0" pounds.
    EXPECT_FALSE(std::signbit(split.pounds) && split.pounds == 0) << c.ounces;
    EXPECT_FALSE(std::signbit(split.ounces) && split.ounces == 0) << c.ounces;
  }
}

// A zero or tare the scale answered was taken only when its status says
// so; otherwise the reasons, in words.
TEST(LinkWords, RefusalsFromTheStatusOfTheReply) {
  // Each list holds the full reasons in the order they are given; an empty list means that the
  // scale took the command.
  struct Case {
    const char* status;
    std::vector<std::string> zero;
    std::vector<std::string> tare;
  };
  const std::string motion =
      "the load is in motion (try again once it is stable)";
  const std::string over = "the scale is over capacity (take load off)";
  const std::string under =
      "the scale is under capacity (check that the platter is in place)";
  const std::string range =
      "the load lies outside the zero range (zero error: take the load off, "
      "or tare instead)";
  const std::string nothing =
      "the gross weight is at zero, so there is nothing to tare (a zero "
      "clears a tare)";
  const std::string gross =
      "the scale stayed in gross mode (a tare needs a load above zero)";
  // The same reply is judged once as a zero and once as a tare. Staying in gross mode is given as
  // a reason only where nothing else explains the refusal: "A@@", "B@@" and "@BC" are gross as
  // well, yet name just the motion, the zero weight or the capacity. Other reasons add up, as
  // "C@D" shows for a tare.
  const Case cases[] = {
      {"@@@", {}, {gross}},
      {"@@D", {}, {}},
      {"B@@", {}, {nothing}},
      {"B@D", {}, {nothing}},
      {"A@@", {motion}, {motion}},
      {"@@H", {range}, {gross}},
      {"@@L", {range}, {}},  // a tare does not answer for the zero
      {"@BC", {over}, {over}},
      {"@A@", {under}, {under}},
      {"C@D", {motion}, {motion, nothing}},
      // Without a third byte there is no mode to look at.
      {"00", {}, {}},
      {"@@", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZeroRefusal(Flags(c.status)), c.zero) << c.status;
    EXPECT_EQ(TareRefusal(Flags(c.status)), c.tare) << c.status;
  }
  // The list of reasons decides the sentence: empty, it says that the scale took the command,
  // otherwise that it refused. The status is reported in both cases.
  EXPECT_EQ(OutcomeWords("zero", {}, Flags("B@@")),
            "the scale took the zero command; it reports stable, at zero, "
            "gross");
  // Several reasons are joined by semicolons, since a single reason may hold commas of its own.
  EXPECT_EQ(OutcomeWords("tare", {motion, nothing}, Flags("C@D")),
            "the scale refused the tare command: " + motion + "; " + nothing +
                "; it reports in motion, at zero, net");
}

TEST(LinkWords, EventCodes) {
  // The name is compared whole, as a fixed word that scripts can match on; of the longer words
  // just a telling part is checked.
  struct Case {
    int16_t code;
    const char* name;
    const char* words;  // a part of them
  };
  // Small codes have names of their own, while the socket errors share one name and differ in
  // their words. A number without a known text keeps its digits, so 1234 can still be looked up.
  // The negative row is 40006 - 65536 = -25530, and the words must give the unsigned number back.
  const Case cases[] = {
      {3, "closed", "three failed replies"},
      {4, "timeout", "did not answer within 3 seconds"},
      {5, "serial-error", "serial line error"},
      {8, "settled", "the weight settled"},
      {10061, "socket-error", "socket error 10061: connection refused"},
      {10060, "socket-error", "socket error 10060: timed out"},
      {11001, "socket-error", "socket error 11001: host not found"},
      // Numbers above 32767 arrive negative.
      {-25530, "socket-error", "socket error 40006: Wrong protocol"},
      {1234, "socket-error", "socket error 1234: unknown socket error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EventName(c.code), c.name) << c.code;
    EXPECT_NE(EventWords(c.code).find(c.words), std::string::npos)
        << c.code << ": " << EventWords(c.code);
  }
}

// --- The program against a scripted scale ------------------------------

// A loopback port that nothing listens on: bound, then let go.
int RefusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  // The port is left at zero from the initializer, which asks the system to pick a free one.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), length);
  // Reads back the port that the system picked; before this call the structure still holds zero.
  // The length is passed by address because the call writes to it.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  // The socket was bound but never put into the listening state, so a connection to this port is
  // refused at once instead of waiting for a timeout.
  close(fd);
  return ntohs(a.sin_port);
}

// The program on pipes, to its end.
ProgramRun RunProgram(
    std::vector<std::string> args,
    const std::function<void(pid_t, const std::string&)>& on_output = {}) {
  // on_output is called while the program still runs, with its process id and what it has printed
  // so far, so a test can send a signal at a chosen point. Left empty, the program simply runs
  // until it ends.
  return ChildProgram(std::move(args), false).Finish(30, on_output);
}

// A silent scale still takes the connection, so the command gets past connecting and fails in its
// wait for a reply.
enum class Peer { kAnswers, kSilent };

// One run of the program and what must come of it. The name also goes into the store's file name
// and the test's name, so it has to be unique and made of letters, digits and underscores.
struct OneShotCase {
  const char* name;
  std::vector<std::string> args;  // {port}, {refused}, {store} filled in
  Peer peer;
  int status;
  const char* out;  // a part of standard output ("" for none expected)
  const char* err;  // a part of standard error
  // Replies by command letter, in place of the scale's own. With none given it answers W with
  // 12.34 lb and a stable status, which the plain weigh case relies on.
  std::map<std::string, std::string> replies = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const OneShotCase& c, std::ostream* os) { *os << c.name; }

class OneShot : public testing::TestWithParam<OneShotCase> {};

TEST_P(OneShot, ExitStatusAndWords) {
  const OneShotCase& c = GetParam();
  // The scale is started first because its port is needed for the store and the arguments, and it
  // lives until the end of the test, past the program's run.
  ScriptedScale scale(c.peer == Peer::kAnswers, c.replies);
  const std::string port = std::to_string(scale.port());
  // The case's name keeps the stores apart when cases run at the same time in one temporary
  // directory.
  const std::filesystem::path store =
      std::filesystem::path(testing::TempDir()) /
      (std::string("kolvar_store_") + c.name + ".properties");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program reads it. It is written for each case, whether its arguments name {store}
  // or not, and leads to the same scale as kScale.
  std::ofstream(store) << "# a saved control\nCommType Integer 1\n"
                       << "RemoteHost String \"127.0.0.1\"\n"
                       << "RemotePort Long " << port << "\n";
  std::vector<std::string> args;
  // Taken by value, because the placeholders are replaced in it and the parameter is shared and
  // constant.
  for (std::string a : c.args) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{port}", port},
          {"{refused}", std::to_string(RefusedPort())},
          {"{store}", store.string()}}) {
      if (const auto at = a.find(key); at != std::string::npos)
        a.replace(at, key.size(), value);
    }
    args.push_back(a);
  }
  const ProgramRun run = RunProgram(args);
  // Removed after the run and before the checks, so a failing case leaves no file behind.
  std::filesystem::remove(store);
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  // Searching for an empty string succeeds at position 0, so a case with "" for a part asks
  // nothing of that stream here.
  EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  // A failed one-shot without --json keeps standard output empty, so that a script reading it
  // cannot take an error for a weight.
  if (c.status != 0) {
    EXPECT_EQ(run.out, "");
  }
}

// Each one-shot sends its own command after the opening probe (S).
TEST(OneShotWire, EachCommandSendsItsLetter) {
  // The letters are the whole conversation. A status request looks like a second probe (SS), and
  // units sends U to switch and then W, since a weight is what shows the unit now in use.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"weigh"}, "SW"},
      {{"weigh", "--high"}, "SH"},
      {{"weigh", "--metro"}, "SM"},
      {{"status"}, "SS"},
      {{"zero"}, "SZ"},
      {{"tare"}, "ST"},
      {{"units"}, "SUW"}};
  for (const auto& [command, letters] : cases) {
    // A new scale for each command, so that heard() holds the letters of this run alone.
    ScriptedScale scale(true);
    std::vector<std::string> args = command;
    args.insert(args.end(),
                {"--tcp-client", "127.0.0.1:" + std::to_string(scale.port())});
    RunProgram(args);
    // The program has ended by now, so nothing more can arrive. The comparison is for equality: a
    // repeated or additional command fails as well as a missing one.
    EXPECT_EQ(scale.heard(), letters) << command[0];
  }
}

// The port is not known when the cases are listed; the test body fills it in once its scale is
// running.
const std::string kScale = "127.0.0.1:{port}";

// Status 1 stands for a scale or link that did not do what was asked, 2 for a command line or
// store that cannot be used. A scripted reply starts with a line feed and ends with a carriage
// return and \x03; a weight field comes on its own line before the status. Beyond capacity units
// still ends with 0 where weigh ends with 1: the unit was switched, even if no weight can be
// shown. A part that ends in a newline also pins the end of the line.
INSTANTIATE_TEST_SUITE_P(
    Program, OneShot,
    testing::Values(
        OneShotCase{"weigh",
                    {"weigh", "--tcp-client", kScale},
                    Peer::kAnswers,
                    0,
                    "12.34 lb  stable\n",
                    ""},
        OneShotCase{"status",
                    {"status", "--tcp-client", kScale},
                    Peer::kAnswers,
                    0,
                    "stable\n",
                    ""},
        OneShotCase{"zero",
                    {"zero", "--tcp-client", kScale},
                    Peer::kAnswers,
                    0,
                    "took the zero command",
                    ""},
        OneShotCase{"tare",
                    {"tare", "--tcp-client", kScale},
                    Peer::kAnswers,
                    0,
                    "took the tare command",
                    ""},
        // Status bytes on a 0x40 base: byte 1 A in motion, B at zero;
        // byte 2 A under, B over capacity; byte 3 C high range, D net,
        // H zero error.
        OneShotCase{"zero_in_motion",
                    {"zero", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "the scale refused the zero command: the load is in "
                    "motion (try again once it is stable); it reports in "
                    "motion, gross\n",
                    {{"Z", "\nA@@\r\x03"}}},
        OneShotCase{"zero_out_of_range",
                    {"zero", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "refused the zero command: the load lies outside the "
                    "zero range",
                    {{"Z", "\n@@H\r\x03"}}},
        OneShotCase{"zero_over_capacity",
                    {"zero", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "refused the zero command: the scale is over capacity",
                    {{"Z", "\n@BC\r\x03"}}},
        OneShotCase{"zero_under_capacity",
                    {"zero", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "refused the zero command: the scale is under capacity",
                    {{"Z", "\n@A@\r\x03"}}},
        OneShotCase{"zero_taken",
                    {"zero", "--tcp-client", kScale},
                    Peer::kAnswers,
                    0,
                    "the scale took the zero command; it reports stable, at "
                    "zero, gross\n",
                    "",
                    {{"Z", "\nB@@\r\x03"}}},
        OneShotCase{"tare_in_motion",
                    {"tare", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "refused the tare command: the load is in motion",
                    {{"T", "\nA@D\r\x03"}}},
        OneShotCase{"tare_at_zero",
                    {"tare", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "refused the tare command: the gross weight is at zero, "
                    "so there is nothing to tare",
                    {{"T", "\nB@D\r\x03"}}},
        OneShotCase{"tare_stays_gross",
                    {"tare", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "refused the tare command: the scale stayed in gross mode",
                    {{"T", "\n@@@\r\x03"}}},
        OneShotCase{"tare_under_capacity",
                    {"tare", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "refused the tare command: the scale is under capacity",
                    {{"T", "\n@AD\r\x03"}}},
        OneShotCase{"tare_over_capacity",
                    {"tare", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "refused the tare command: the scale is over capacity",
                    {{"T", "\n@BG\r\x03"}}},
        OneShotCase{"tare_taken",
                    {"tare", "--tcp-client", kScale},
                    Peer::kAnswers,
                    0,
                    "the scale took the tare command; it reports stable, "
                    "net\n",
                    "",
                    {{"T", "\n@@D\r\x03"}}},
        OneShotCase{"weigh_over_capacity",
                    {"weigh", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "the scale shows no weight: over capacity  stable, "
                    "gross, high range\n",
                    {{"W", "\n^^^^^^^^ kg\r\n@BC\r\x03"}}},
        OneShotCase{"weigh_under_capacity",
                    {"weigh", "--metro", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "the scale shows no weight: under capacity  stable, "
                    "gross\n",
                    {{"M", "\n________ MM\r\n@A@\r\x03"}}},
        OneShotCase{"units_over_capacity",
                    {"units", "--tcp-client", kScale},
                    Peer::kAnswers,
                    0,
                    "now weighs in kg (over capacity)",
                    "",
                    {{"W", "\n^^^^^^^^ kg\r\n@BC\r\x03"}}},
        OneShotCase{"units",
                    {"units", "--tcp-client", kScale},
                    Peer::kAnswers,
                    0,
                    "now weighs in lb (12.34 lb)",
                    ""},
        OneShotCase{"store",
                    {"weigh", "--store", "{store}"},
                    Peer::kAnswers,
                    0,
                    "12.34 lb",
                    ""},
        // The link options win over the saved control's.
        OneShotCase{"store_overridden",
                    {"weigh", "--store", "{store}", "--tcp-client",
                     "127.0.0.1:{refused}"},
                    Peer::kAnswers,
                    1,
                    "",
                    "connection refused"},
        OneShotCase{"refused_by_scale",
                    {"weigh", "--high", "--tcp-client", kScale},
                    Peer::kAnswers,
                    1,
                    "",
                    "the scale refused the command"},
        OneShotCase{"silent",
                    {"weigh", "--tcp-client", kScale},
                    Peer::kSilent,
                    1,
                    "",
                    "did not answer a status request within 3 seconds"},
        OneShotCase{"refused_port",
                    {"status", "--tcp-client", "127.0.0.1:{refused}"},
                    Peer::kAnswers,
                    1,
                    "",
                    "cannot connect to 127.0.0.1:"},
        OneShotCase{"missing_device",
                    {"weigh", "--serial", "/dev/kolvar-no-such-device"},
                    Peer::kAnswers,
                    1,
                    "",
                    "kolvar weigh: cannot open /dev/kolvar-no-such-device: No "
                    "such file or directory; kolvar ports lists the serial "
                    "devices\n"},
        OneShotCase{"no_link",
                    {"weigh"},
                    Peer::kAnswers,
                    2,
                    "",
                    "name the scale's link"},
        OneShotCase{"two_links",
                    {"zero", "--tcp-client", kScale, "--tcp-server", "1"},
                    Peer::kAnswers,
                    2,
                    "",
                    "choose one link"},
        OneShotCase{"bare_ipv6",
                    {"tare", "--tcp-client", "::1:10001"},
                    Peer::kAnswers,
                    2,
                    "",
                    "[ADDRESS]:PORT"},
        OneShotCase{"bad_port",
                    {"tare", "--tcp-client", "host:70000"},
                    Peer::kAnswers,
                    2,
                    "",
                    "from 1 to 65535"},
        OneShotCase{"bad_settings",
                    {"weigh", "--serial", "/dev/null", "--settings", "9600,Q"},
                    Peer::kAnswers,
                    2,
                    "",
                    "--settings"},
        OneShotCase{"missing_store",
                    {"weigh", "--store", "/nonexistent/k"},
                    Peer::kAnswers,
                    2,
                    "",
                    "cannot load the saved control"},
        OneShotCase{
            "connect_timeout",
            {"weigh", "--tcp-client", kScale, "--connect-timeout", "0.5"},
            Peer::kAnswers,
            0,
            "12.34 lb  stable\n",
            ""},
        OneShotCase{
            "connect_timeout_bounds_the_listening",
            {"weigh", "--tcp-server", "{refused}", "--connect-timeout", "0.2"},
            Peer::kAnswers,
            1,
            "",
            "within 0.2 seconds (--connect-timeout)"},
        OneShotCase{
            "connect_timeout_out_of_range",
            {"weigh", "--tcp-client", kScale, "--connect-timeout", "3601"},
            Peer::kAnswers,
            2,
            "",
            "3600"},
        OneShotCase{"unknown_option",
                    {"weigh", "--tcp", "x"},
                    Peer::kAnswers,
                    2,
                    "",
                    "--tcp"}),
    [](const testing::TestParamInfo<OneShotCase>& info) {
      // GoogleTest accepts letters, digits and underscores here and no name twice, which is why
      // the case names are written with underscores.
      return std::string(info.param.name);
    });

TEST(OneShotJson, WeighIsOneObject) {
  ScriptedScale scale(true);
  const ProgramRun run =
      RunProgram({"weigh", "--json", "--tcp-client",
                  "127.0.0.1:" + std::to_string(scale.port())});
  // An ASSERT, because the parse below would throw on the empty or partial output of a failed run.
  ASSERT_EQ(run.status, 0) << run.err;
  // The parser takes the output as a whole and throws on anything after the first value, so this
  // also shows that exactly one object was printed.
  const nlohmann::json reply = nlohmann::json::parse(run.out);
  EXPECT_EQ(reply["command"], "weigh");
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["resolution"], "standard");
  // Compared as a double: a float widened without rounding would be printed as 12.34000015 or so
  // and would not be equal.
  EXPECT_EQ(reply["weight"], 12.34);
  EXPECT_EQ(reply["units"], "lb");
  // This is the scale's own field, with its leading blanks, unlike the formatted words of the text
  // output.
  EXPECT_EQ(reply["weight_text"], "   12.34 lb");
  EXPECT_EQ(reply["status"], nlohmann::json::array({"stable"}));
  EXPECT_EQ(reply["flags"]["in_motion"], false);
  // The reply had no third status byte, so the mode is unknown. The key is left out rather than
  // set to false, which would claim gross; the status list has no "gross" for the same reason.
  EXPECT_FALSE(reply["flags"].contains("net"));
}

struct JsonCase {
  const char* name;
  std::vector<std::string> command;
  std::map<std::string, std::string> replies;
  int status;
  // The value "<absent>" asks for the opposite: that the reply has no such key.
  nlohmann::json members;  // each must be in the reply, equal
  const char* error;       // a part of "error", or nullptr for none
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class OneShotJsonCases : public testing::TestWithParam<JsonCase> {};

// Runs the command with --json against the scripted replies and checks just the members a case
// names, so other members may come and go without touching the table.
TEST_P(OneShotJsonCases, SayWhatTheScaleDid) {
  const JsonCase& c = GetParam();
  ScriptedScale scale(true, c.replies);
  std::vector<std::string> args = c.command;
  args.insert(args.end(), {"--json", "--tcp-client",
                           "127.0.0.1:" + std::to_string(scale.port())});
  const ProgramRun run = RunProgram(args);
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  // Parsed for failing cases too: with --json the object goes to standard output whatever the
  // status, while the plain form leaves it empty on failure.
  const nlohmann::json reply = nlohmann::json::parse(run.out);
  for (const auto& [key, value] : c.members.items()) {
    EXPECT_EQ(reply.value(key, nlohmann::json("<absent>")), value) << key;
  }
  if (c.error == nullptr) {
    EXPECT_FALSE(reply.contains("error")) << reply["error"];
  } else {
    // The default "" turns a missing error into a failed search instead of an exception.
    EXPECT_NE(reply.value("error", "").find(c.error), std::string::npos)
        << reply["error"];
  }
}

// The weight is the total in ounces: 2 * 16 + 11.55 = 43.55, and -1 lb -13 oz is -16 - 13 = -29.
// In kilograms the pounds and ounces are absent; beyond capacity in pounds-ounces they are there
// and null, as the weight is, and the unit stays known in both. Strings listed in braces after
// "status" form a JSON array, so their order counts.
INSTANTIATE_TEST_SUITE_P(
    Program, OneShotJsonCases,
    testing::Values(
        // Pounds-ounces: the total is in ounces, and says so.
        JsonCase{"lb_oz",
                 {"weigh"},
                 {{"W", "\n   2 lb 11.55 oz\r\n@@@\r\x03"}},
                 0,
                 {{"ok", true},
                  {"weight", 43.55},
                  {"units", "oz"},
                  {"display_units", "lb-oz"},
                  {"pounds", 2},
                  {"ounces", 11.55}},
                 nullptr},
        JsonCase{"lb_oz_negative",
                 {"weigh"},
                 {{"W", "\n  -1 lb -13.0 oz\r\n@@D\r\x03"}},
                 0,
                 {{"weight", -29.0},
                  {"units", "oz"},
                  {"pounds", -1},
                  {"ounces", -13.0}},
                 nullptr},
        JsonCase{"lb_oz_after_units",
                 {"units"},
                 {{"W", "\n  10 lb 4.5 oz\r\n@@@\r\x03"}},
                 0,
                 {{"weight", 164.5},
                  {"units", "oz"},
                  {"display_units", "lb-oz"},
                  {"pounds", 10},
                  {"ounces", 4.5}},
                 nullptr},
        JsonCase{"kilograms_have_no_pounds",
                 {"weigh"},
                 {{"W", "\n   1.250 kg\r\n@@@\r\x03"}},
                 0,
                 {{"weight", 1.25},
                  {"units", "kg"},
                  {"pounds", "<absent>"},
                  {"condition", "<absent>"}},
                 nullptr},
        JsonCase{"over_capacity",
                 {"weigh"},
                 {{"W", "\n^^^^^^^^ kg\r\n@BC\r\x03"}},
                 1,
                 {{"ok", false},
                  {"weight", nullptr},
                  {"units", "kg"},
                  {"condition", "over capacity"},
                  {"weight_text", "^^^^^^^^ kg"}},
                 "the scale shows no weight: over capacity"},
        JsonCase{"under_capacity_lb_oz",
                 {"weigh"},
                 {{"W", "\n____ lb ___ oz\r\n@A@\r\x03"}},
                 1,
                 {{"ok", false},
                  {"weight", nullptr},
                  {"units", "oz"},
                  {"pounds", nullptr},
                  {"ounces", nullptr},
                  {"condition", "under capacity"}},
                 "under capacity"},
        JsonCase{"zero_refused",
                 {"zero"},
                 {{"Z", "\nA@@\r\x03"}},
                 1,
                 {{"ok", false}, {"status", {"in motion", "gross"}}},
                 "the scale refused the zero command: the load is in motion"},
        JsonCase{"zero_out_of_range",
                 {"zero"},
                 {{"Z", "\n@@H\r\x03"}},
                 1,
                 {{"ok", false}, {"status", {"stable", "gross", "zero error"}}},
                 "outside the zero range"},
        JsonCase{"tare_taken",
                 {"tare"},
                 {{"T", "\n@@D\r\x03"}},
                 0,
                 {{"ok", true}, {"status", {"stable", "net"}}},
                 nullptr},
        JsonCase{"tare_refused",
                 {"tare"},
                 {{"T", "\nB@@\r\x03"}},
                 1,
                 {{"ok", false}, {"status", {"stable", "at zero", "gross"}}},
                 "nothing to tare"}),
    [](const testing::TestParamInfo<JsonCase>& info) {
      return std::string(info.param.name);
    });

// No scale is needed here: the device cannot be opened. The error must still come as JSON on
// standard output, so that a caller who asked for JSON can parse a failure like a result.
TEST(OneShotJson, FailureIsOneObject) {
  const ProgramRun run = RunProgram(
      {"status", "--json", "--serial", "/dev/kolvar-no-such-device"});
  EXPECT_EQ(run.status, 1);
  const nlohmann::json reply = nlohmann::json::parse(run.out);
  EXPECT_EQ(reply["ok"], false);
  EXPECT_NE(reply["error"].get<std::string>().find("No such file"),
            std::string::npos);
}

// watch on the scale until its output holds `until`, then Ctrl-C.
ProgramRun WatchUntil(const ScriptedScale& scale, std::vector<std::string> args,
                      const std::string& until, bool* interrupted) {
  // The command goes in front of the caller's options and the link behind them, so args holds just
  // what differs between tests.
  args.insert(args.begin(), "watch");
  args.insert(args.end(), {"--rate", "10", "--tcp-client",
                           "127.0.0.1:" + std::to_string(scale.port())});
  // The output handed in grows from call to call, so the text once found is found again each time;
  // the flag limits this to one signal. It must be false on entry, or no signal is sent, and
  // afterwards it tells whether the text was seen.
  return RunProgram(args, [&](pid_t pid, const std::string& out) {
    if (!*interrupted && out.find(until) != std::string::npos) {
      *interrupted = true;
      kill(pid, SIGINT);
    }
  });
}

// watch polls until Ctrl-C, one JSON line a reading, and then ends cleanly.
TEST(Watch, JsonLinesUntilInterrupted) {
  ScriptedScale scale(true);
  bool interrupted = false;
  const ProgramRun run =
      WatchUntil(scale, {"--json"}, "\"reading\"", &interrupted);
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("stopped"), std::string::npos) << run.err;
  std::size_t start = 0;
  bool reading = false;
  // Walks over the complete lines; a rest without a newline at the end is not parsed.
  for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const auto line = nlohmann::json::parse(run.out.substr(start, end - start));
    // The stream also carries other events, which have no weight to check.
    if (line["event"] != "reading") continue;
    reading = true;
    EXPECT_EQ(line["weight"], 12.34);
    EXPECT_EQ(line["units"], "lb");
    EXPECT_EQ(line["status"], nlohmann::json::array({"stable"}));
  }
  // Without this the test would pass on output with no reading in it, as the checks inside the
  // loop would not run.
  EXPECT_TRUE(reading) << run.out;
}

// The simulator names its address in the form --tcp-client takes: the
// command given that hint reaches it, over IPv4 and IPv6 alike.
TEST(SimHint, TheCommandTakesTheAddressTheSimulatorPrints) {
  const std::string kHint = "(connect with --tcp-client ";
  for (const std::string bind : {"127.0.0.1", "::1"}) {
    // Port 0 lets the system choose, so the real port can be learned only from the line that the
    // simulator prints.
    ChildProgram sim({"sim", "--tcp-server", "0", "--bind", bind}, false);
    const std::string line = sim.ReadLine();
    // The output ended before a first line: the simulator did not start. For ::1 that may just
    // mean a machine without IPv6, and the test is skipped; IPv4 comes first in the loop and has
    // been checked by then. Any other failure to start is reported.
    if (line == "<end>") {
      const ProgramRun run = sim.Finish();
      if (bind == "::1" && run.err.find("cannot start") != std::string::npos)
        GTEST_SKIP() << "no IPv6 loopback here: " << run.err;
      FAIL() << run.err;
    }
    const std::size_t at = line.find(kHint);
    ASSERT_NE(at, std::string::npos) << line;
    const std::size_t from = at + kHint.size();
    // Takes what stands between the hint and the closing bracket, so the address is used exactly
    // as printed, including any brackets that an IPv6 address needs before its port.
    const std::string address = line.substr(from, line.find(')', from) - from);
    // Runs while the simulator is still up; it is interrupted only after this command has ended.
    const ProgramRun status = RunProgram({"status", "--tcp-client", address});
    EXPECT_EQ(status.status, 0)
        << bind << " -> " << address << ": " << status.err;
    kill(sim.pid(), SIGINT);
    const ProgramRun run = sim.Finish();
    EXPECT_EQ(run.status, 130);
    // The log on standard error must name the same address as the hint on standard output, with
    // the port that was really chosen.
    EXPECT_NE(run.err.find("listening on " + address), std::string::npos)
        << run.err;
  }
}

// Beyond capacity watch shows the condition where the weight stood, as
// weigh and the demo do.
TEST(Watch, OverCapacityIsNoWeight) {
  ScriptedScale scale(true, {{"W", "\n^^^^^^^^ kg\r\n@BC\r\x03"}});
  bool interrupted = false;
  const ProgramRun text = WatchUntil(scale, {}, "capacity", &interrupted);
  EXPECT_TRUE(interrupted);
  EXPECT_NE(text.out.find("  over capacity  stable, gross, high range\n"),
            std::string::npos)
      << text.out;
  // The line quotes the scale's field ("^^^^^^^^ kg"), but shows no weight
  // in kilograms.
  EXPECT_NE(text.out.find("  \"^^^^^^^^ kg\"  over capacity"),
            std::string::npos)
      << text.out;
  // A weight in kilograms would be followed by the two blanks before the status, as in "0 kg
  // stable". In the quoted field a quotation mark follows the unit, so the quote does not match.
  EXPECT_EQ(text.out.find(" kg  "), std::string::npos) << text.out;

  // Set back for the second run, as WatchUntil sends its signal only while this is false.
  interrupted = false;
  const ProgramRun json =
      WatchUntil(scale, {"--json"}, "\"reading\"", &interrupted);
  EXPECT_TRUE(interrupted);
  // Finds the first reading by the start of its object, past any other events, and parses up to
  // the end of that line.
  const std::size_t at = json.out.find("{\"event\":\"reading\"");
  ASSERT_NE(at, std::string::npos) << json.out;
  const auto line =
      nlohmann::json::parse(json.out.substr(at, json.out.find('\n', at) - at));
  EXPECT_EQ(line["weight"], nullptr);
  EXPECT_EQ(line["condition"], "over capacity");
  // In JSON the condition is also listed in the status, at the end, while the text line shows it
  // in the weight's place and leaves it out of the status words.
  EXPECT_EQ(line["status"],
            nlohmann::json::array(
                {"stable", "gross", "high range", "over capacity"}));
}

TEST(Ports, ListsOrSaysNoneFound) {
  // What is listed depends on the machine, so any of the three headings will do. Finding no device
  // is an answer and not a failure, hence status 0 either way.
  const ProgramRun run = RunProgram({"ports"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.find("Serial devices") != std::string::npos ||
              run.out.find("Stable names") != std::string::npos ||
              run.out.find("No serial devices found") != std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace kolvar::app
