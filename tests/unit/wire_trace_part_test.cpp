// The wire trace as a part of its own, through its narrow inputs: a clock
// and, in place of the file, a sink that records or fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "trace/wire_trace.h"

namespace kolvar {
namespace {

struct ListSink final : TraceSink {
  explicit ListSink(std::vector<std::string>& lines, bool fail = false)
      : lines(lines), fail(fail) {}
  void Bytes(TraceKind kind, std::string_view bytes) override {
    if (fail) throw std::runtime_error("disk full");
    lines.push_back(std::string(kind == TraceKind::kSent ? "sent " : "got ") +
                    std::string(bytes));
  }
  void Event(int16_t code) override {
    lines.push_back("event " + std::to_string(code));
  }
  std::vector<std::string>& lines;
  bool fail;
};

TEST(WireTracePart, RecordsIntoItsSinkAndStopsWhenTheSinkFails) {
  WireTrace trace([] { return 0.0; });
  std::vector<std::string> lines;
  trace.UseSink(std::make_unique<ListSink>(lines));
  trace.Bytes(TraceKind::kSent, "S\r");
  trace.Bytes(TraceKind::kReceived, "");  // nothing passed: no record
  trace.Event(4);
  EXPECT_EQ(lines, (std::vector<std::string>{"sent S\r", "event 4"}));
  trace.UseSink(std::make_unique<ListSink>(lines, true));
  EXPECT_NO_THROW(trace.Bytes(TraceKind::kSent, "W\r"));
  EXPECT_EQ(trace.error(), "disk full");
  trace.Event(1);  // stopped: the failed sink is gone
  EXPECT_EQ(lines.size(), 2u);
}

TEST(WireTracePart, ALoadedNameOpensOnlyOnceTheProgramAllowsIt) {
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "wire_trace_part.trace";
  std::filesystem::remove(path);
  WireTrace trace([] { return 2.5; });
  trace.Name(path.string());
  trace.Event(1);
  EXPECT_NE(trace.error().find("named by a loaded control"), std::string::npos)
      << trace.error();
  EXPECT_FALSE(std::filesystem::exists(path));
  trace.AllowFromStore(true);
  EXPECT_EQ(trace.error(), "");
  trace.Event(1);
  trace.Open(std::string());  // closes, and so flushes
  std::stringstream text;
  {
    std::ifstream in(path);  // closed before the file is removed
    text << in.rdbuf();
  }
  EXPECT_NE(text.str().find("event 1"), std::string::npos) << text.str();
  EXPECT_EQ(trace.file(), "");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kolvar
