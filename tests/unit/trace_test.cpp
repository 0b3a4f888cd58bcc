// The wire trace: its line format written and read back, and what the
// control records into it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kolvar/property_file.h"
#include "support/rig.h"
#include "trace/trace_format.h"
#include "trace/trace_sink.h"

namespace kolvar {
namespace {

using testing::Rig;
using testing::StatusReply;
using testing::WeightReply;

// TraceLine leaves the session out, so it is put in front here. Comparing text rather than records
// holds the times to the six decimals that a line carries, and a failure prints both traces in
// readable form.
std::string Describe(const std::vector<TraceRecord>& records) {
  std::string text;
  for (const TraceRecord& r : records) {
    text += std::to_string(r.session) + " " + TraceLine(r) + "\n";
  }
  return text;
}

// The header in front makes the parser count session 1, which the records below expect. The 256
// byte values include the quote, the backslash and the line feed, which would end the text or the
// line if they were written raw; the negative event code checks that the sign survives.
TEST(TraceFormat, EveryByteAndEventRoundTrips) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  std::vector<TraceRecord> records = {
      {1, 0.0, TraceKind::kSent, "W\r", 0},
      {1, 0.0125, TraceKind::kReceived, "\n   12.34 lb\r\n00\r\x03", 0},
      {1, 3.004512, TraceKind::kEvent, "", kEventReplyTimeout},
      {1, 3.5, TraceKind::kReceived, every_byte, 0},
      {1, 4.25, TraceKind::kEvent, "", -25516},
  };
  std::string text = TraceHeader(std::chrono::system_clock::now());
  for (const TraceRecord& r : records) text += TraceLine(r) + "\n";
  EXPECT_EQ(Describe(ParseTrace(text)), Describe(records));
}

// Control bytes become \x and two upper-case hex digits, and a quote or backslash gets a backslash
// in front. An event line carries its code and then a name for the reader; the code is what
// parsing needs, as "event timeout" without one is refused further down.
TEST(TraceFormat, LinesAreReadableAsTheyStand) {
  EXPECT_EQ(TraceLine({0, 0.0125, TraceKind::kReceived, "\nB@@\r\x03", 0}),
            R"(0.012500 received "\x0AB@@\x0D\x03")");
  EXPECT_EQ(TraceLine({0, 1, TraceKind::kSent, "\"\\", 0}),
            R"(1.000000 sent "\"\\")");
  EXPECT_EQ(TraceLine({0, 3.0045, TraceKind::kEvent, "", 4}),
            R"(3.004500 event 4 "timeout")");
}

TEST(TraceFormat, SessionsCountFromTheirHeaders) {
  const auto start = std::chrono::system_clock::now();
  // The blank line, the note and the CR LF endings must neither fail nor start a session. Only the
  // second header moves the count from 1 to 2.
  const std::string text = TraceHeader(start) +
                           "0.000000 sent \"S\\x0D\"\n\n# a note\r\n" +
                           TraceHeader(start) + "0.000000 sent \"W\\x0D\"\r\n";
  const std::vector<TraceRecord> records = ParseTrace(text);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].session, 1);
  EXPECT_EQ(records[1].session, 2);
  EXPECT_EQ(records[1].bytes, "W\r");
}

TEST(TraceFormat, ALineThatIsNoRecordIsNamed) {
  // The expected messages are beginnings, not whole texts. The code 70000 is refused because it
  // does not fit the int16_t of an event code, and "1,5" because a time takes a decimal point
  // whatever the locale.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x sent \"W\"", "line 2: \"x\" is no time"},
      {"-1 sent \"W\"", "line 2: \"-1\" is no time"},
      {"1,5 sent \"W\"", "line 2: \"1,5\" is no time"},
      {"1.5 said \"W\"", "line 2: \"said\" is none of sent"},
      {"1.5 sent W", "line 2: the bytes must be one double-quoted text"},
      {"1.5 sent \"W\\q\"", "line 2: the bytes must be one double-quoted"},
      {"1.5 received \"W\" \"X\"", "line 2: the bytes must be one"},
      {"1.5 event timeout", "line 2: an event needs its code"},
      {"1.5 event 70000", "line 2: an event needs its code"},
      {"1.5", "line 2: \"\" is none of sent"},
  };
  for (const auto& [line, message] : cases) {
    try {
      ParseTrace("# kolvar wire trace 1\n" + line + "\n");
      ADD_FAILURE() << line << ": read";
    } catch (const std::invalid_argument& e) {
      // rfind with position 0 matches at the start only, so this is a test for a prefix.
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u)
          << line << ": " << e.what();
    }
  }
}

TEST(TraceFormat, TheStartIsInUtcWithItsOffset) {
  using namespace std::chrono;
  const sys_days day = year{2024} / May / 1;
  EXPECT_EQ(UtcTimeText(day + 10h + 7min + 9s + 123ms),
            "2024-05-01T10:07:09.123Z");
  // 59.9999 s is cut to 59.999, not rounded: rounding would carry into the year 2000.
  EXPECT_EQ(UtcTimeText(sys_days(year{1999} / December / 31) + 23h + 59min +
                        59s + 999ms + 900us),
            "1999-12-31T23:59:59.999Z");
}

// ---- What the control records ----------------------------------------------

struct ListSink : TraceSink {
  explicit ListSink(std::vector<std::string>& lines) : lines(lines) {}
  // The time is always 0 here, so each line starts with "0.000000 ", which is nine characters;
  // substr(9) drops it and leaves the kind and the content to compare.
  void Bytes(TraceKind kind, std::string_view bytes) override {
    if (fail) throw Error(error_number::kFileError, "Cannot write: disk full");
    lines.push_back(TraceLine({0, 0, kind, std::string(bytes), 0}).substr(9));
  }
  void Event(int16_t code) override {
    lines.push_back(TraceLine({0, 0, TraceKind::kEvent, "", code}).substr(9));
  }
  // A reference to the test's own list, since the sink itself is moved into the control and the
  // test reads the lines afterwards.
  std::vector<std::string>& lines;
  bool fail = false;
};

TEST(WireTrace, RecordsEveryByteAndEventInOrder) {
  Rig rig;
  ASSERT_EQ(rig.Open(), 1);
  std::vector<std::string> lines;
  // The sink goes in after Open, so the status request sent on opening is not in the list.
  KolvarTestAccess::TraceOf(rig.k).UseSink(std::make_unique<ListSink>(lines));
  rig.k.SetWtNotification(kvEveryWeight);
  // The reply has 18 bytes and arrives as 8, 8 and 2, and each piece is traced as its own received
  // line. The weight event follows the last piece, because the reply is complete only then.
  rig.scale.piece_size = 8;
  float w = 0;
  ASSERT_TRUE(rig.k.GetStdWt(w));
  rig.scale.silent = true;
  EXPECT_FALSE(rig.k.ZeroScale());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"(sent "W\x0D")", R"(received "\x0A   12.3")",
                       R"(received "4 lb\x0D\x0A00")", R"(received "\x0D\x03")",
                       R"(event 1 "weight")", R"(sent "Z\x0D")",
                       R"(event 4 "timeout")"}));
}

// A reply that came after its request timed out is read, and traced, when
// the next command is sent over TCP.
TEST(WireTrace, StaleBytesOverTcpAreTracedAsReceived) {
  Rig rig;
  rig.k.SetCommType(kvTCPClient);
  ASSERT_EQ(rig.Open(), 1);
  std::vector<std::string> lines;
  KolvarTestAccess::TraceOf(rig.k).UseSink(std::make_unique<ListSink>(lines));
  // These bytes wait in the socket before any command goes out. They have to be traced ahead of
  // the "Z" and must not be taken for its answer, which is the "02" reply at the end.
  rig.host.socket->Receive(StatusReply("10"));
  ASSERT_TRUE(rig.k.ZeroScale());
  EXPECT_EQ(lines, (std::vector<std::string>{R"(received "\x0A10\x0D\x03")",
                                             R"(sent "Z\x0D")",
                                             R"(received "\x0A02\x0D\x03")"}));
}

TEST(WireTrace, AFailingTraceStopsAndSaysWhyWhileTheTrafficGoesOn) {
  Rig rig;
  ASSERT_EQ(rig.Open(), 1);
  std::vector<std::string> lines;
  auto sink = std::make_unique<ListSink>(lines);
  // Set before the move, as the test gives up the sink with it.
  sink->fail = true;
  KolvarTestAccess::TraceOf(rig.k).UseSink(std::move(sink));
  float w = 0;
  EXPECT_TRUE(rig.k.GetStdWt(w));
  // A second weighing shows that the failure neither blocks later traffic nor replaces the message
  // kept from the first one.
  EXPECT_TRUE(rig.k.GetStdWt(w));
  EXPECT_EQ(rig.k.TraceError(), "Cannot write: disk full");
  EXPECT_TRUE(lines.empty());
}

class TraceFileTest : public ::testing::Test {
 protected:
  TraceFileTest() {
    // The process id and the test name keep tests that run at the same time out of each other's
    // directories.
    dir = std::filesystem::temp_directory_path() /
          ("kolvar-trace-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~TraceFileTest() override { std::filesystem::remove_all(dir); }
  static std::string Read(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they were written. Some tests read while the control still
    // has the file open, so a record must have reached the file by the time the call that caused
    // it returns.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path dir;
};

TEST_F(TraceFileTest, TheSettingAppendsOneSessionPerOpening) {
  const std::string path = (dir / "scale.trace").string();
  for (int session = 0; session < 2; ++session) {
    // The Rig lives for one pass of the loop, so the first control is gone before the second
    // appends to the same file.
    Rig rig;
    // On the fake clock time moves with the host's passes, which is what makes the times below
    // grow from record to record.
    KolvarTestAccess::UseClock(rig.k, [&] { return rig.host.Now(); });
    rig.k.SetTraceFile(path);
    EXPECT_EQ(rig.k.TraceFile(), path);
    ASSERT_EQ(rig.Open(), 1);
    float w = 0;
    ASSERT_TRUE(rig.k.GetStdWt(w));
  }
  const std::string text = Read(path);
  EXPECT_EQ(text.rfind("# kolvar wire trace 1\n# started ", 0), 0u) << text;
  const std::vector<TraceRecord> records = ParseTrace(text);
  // Each session has four records: the status request of Open and its reply, then the weight
  // request and its reply. Record 4 is therefore the first of session 2.
  ASSERT_EQ(records.size(), 8u) << text;
  EXPECT_EQ(records[0].bytes, "S\r");
  EXPECT_EQ(records[2].bytes, "W\r");
  EXPECT_EQ(records[3].bytes, WeightReply("   12.34 lb", "00"));
  EXPECT_EQ(records[4].session, 2);
  // Stays within the first session, since the second has a clock of its own.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_GT(records[i].seconds, records[i - 1].seconds) << i;
  }
}

TEST_F(TraceFileTest, AFileThatCannotBeOpenedIsAnErrorThatChangesNothing) {
  Rig rig;
  const std::string good = (dir / "a.trace").string();
  rig.k.SetTraceFile(good);
  // Setting the good path may have notified a change; after this the list speaks for the failed
  // setting alone.
  rig.host.property_changes.clear();
  const std::string bad = (dir / "no-such-dir" / "b.trace").string();
  try {
    rig.k.SetTraceFile(bad);
    FAIL() << "opened";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), error_number::kFileError);
    EXPECT_NE(std::string(e.what()).find("no-such-dir"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(rig.k.TraceFile(), good);
  EXPECT_TRUE(rig.host.property_changes.empty());
  ASSERT_EQ(rig.Open(), 1);
  // The two records are the status request and its reply from Open, written to the old file after
  // the failed change.
  EXPECT_EQ(ParseTrace(Read(good)).size(), 2u) << "still tracing";
  // An empty name ends the trace, so the weighing below adds nothing and the count stays at 2.
  rig.k.SetTraceFile("");
  float w = 0;
  ASSERT_TRUE(rig.k.GetStdWt(w));
  EXPECT_EQ(ParseTrace(Read(good)).size(), 2u) << "ended";
}

TEST_F(TraceFileTest, ThePathIsUtf8OnEverySystem) {
  const std::u8string name =
      u8"\u0396\u03c5\u03b3\u03cc\u03c2 J\u00fcrgen.trace";
  const std::u8string dir_utf8 = dir.u8string();
  // TraceFile takes its UTF-8 as plain char, while u8 literals and u8string() give char8_t in
  // C++20, so the bytes are copied over one by one.
  const std::string path = std::string(dir_utf8.begin(), dir_utf8.end()) + "/" +
                           std::string(name.begin(), name.end());
  Rig rig;
  rig.k.SetTraceFile(path);
  ASSERT_EQ(rig.Open(), 1);
  EXPECT_EQ(rig.k.TraceFile(), path);
  // By the name the system has for it: UTF-16 on Windows, bytes elsewhere.
  EXPECT_EQ(ParseTrace(Read(dir / name)).size(), 2u);
  // One entry means that no second file was made under a wrongly converted name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// A loaded TraceFile is kept and saved again, but opened only where the
// program allows it, before the control talks or later; a TraceFile that
// the program sets opens as ever.
TEST_F(TraceFileTest, ALoadedTraceFileOpensOnlyWhereTheProgramAllowsIt) {
  enum Way { kNotAllowed, kAllowed, kAllowedLater, kSetByTheProgram };
  for (const Way way :
       {kNotAllowed, kAllowed, kAllowedLater, kSetByTheProgram}) {
    SCOPED_TRACE(way);
    const std::string path =
        (dir / ("saved" + std::to_string(way) + ".trace")).string();
    // The inner block ends the saving control before the loaded one starts. Setting the path there
    // already writes a header, so the loaded control's records count as session 2 although the
    // first session has none.
    PropertyFile saved;
    {
      Rig rig;
      rig.k.SetTraceFile(path);
      rig.k.WriteProperties(saved);
    }
    Rig loaded;
    loaded.k.ReadProperties(saved);
    EXPECT_EQ(loaded.k.TraceFile(), path);
    if (way == kAllowed) loaded.k.AllowTraceFromStore(true);
    // The path is the one already loaded, yet setting it must still open the file and not be
    // passed over as no change.
    if (way == kSetByTheProgram) loaded.k.SetTraceFile(path);
    ASSERT_EQ(loaded.Open(), 1);
    if (way == kAllowedLater) {
      EXPECT_TRUE(ParseTrace(Read(path)).empty());
      // Allowing it after Open starts the trace with the next traffic. The weight request and its
      // reply then make two records, as the status request and its reply do in the other ways.
      loaded.k.AllowTraceFromStore(true);
      float w = 0;
      ASSERT_TRUE(loaded.k.GetStdWt(w));
    }
    // The saving control made the file; the loaded one adds its session.
    const std::vector<TraceRecord> records = ParseTrace(Read(path));
    if (way == kNotAllowed) {
      EXPECT_TRUE(records.empty());
      EXPECT_NE(
          loaded.k.TraceError().find("Not opened: the trace file " + path +
                                     " was named by a loaded control"),
          std::string::npos)
          << loaded.k.TraceError();
    } else {
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records.back().session, 2);
      // For kAllowedLater this also shows that the refusal left by the untraced Open is cleared
      // once the file is opened.
      EXPECT_EQ(loaded.k.TraceError(), "");
    }
    PropertyFile again;
    loaded.k.WriteProperties(again);
    // The default is empty, so a name that was dropped on saving would come back as "" and fail
    // here, also where the file was never opened.
    EXPECT_EQ(again.ReadProperty("TraceFile", std::string()),
              PropertyValue(path))
        << "the name is saved again";
  }
}

// Loading puts the name in place and opens nothing; a file that cannot be
// written shows in TraceError at the first traffic, not as a failed load.
TEST_F(TraceFileTest, LoadingOpensNoFileUntilTheControlTalks) {
  const std::string later = (dir / "later.trace").string();
  const std::string bad = (dir / "no-such-dir" / "b.trace").string();
  for (const std::string& path : {later, bad}) {
    SCOPED_TRACE(path);
    PropertyFile saved;
    // The property is written by hand, because a saving control would create the file and the
    // check that loading makes none would mean nothing.
    saved.WriteProperty("TraceFile", path, std::string());
    Rig loaded;
    loaded.k.ReadProperties(saved);
    loaded.k.AllowTraceFromStore(true);
    EXPECT_EQ(loaded.k.TraceFile(), path);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Opening the link succeeds for both paths: a trace that cannot be written must not stop the
    // control from talking.
    ASSERT_EQ(loaded.Open(), 1);
    // For the bad path the directory is missing, so no file appears and the reason has to be in
    // TraceError; for the other path it is the reverse.
    EXPECT_EQ(std::filesystem::exists(path), path == later);
    EXPECT_EQ(loaded.k.TraceError().empty(), path == later)
        << loaded.k.TraceError();
  }
}

}  // namespace
}  // namespace kolvar
