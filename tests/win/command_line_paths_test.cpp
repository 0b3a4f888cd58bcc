// kolvar.exe given paths that are not ASCII, as a Windows shell passes
// them: on a UTF-16 command line. The saved control, the wire trace it
// writes and the trace that the simulator replays are each found under
// the name given. The path of kolvar.exe comes in KOLVAR_TEST_KOLVAR.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/kolvar.h"
#include "kolvar/property_file.h"
#include "kolvar/win_host.h"
#include "kolvar_run.h"
#include "platform/win/win_text.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"

namespace kolvar {
namespace {

namespace fs = std::filesystem;

using testing::KolvarProgram;
using testing::KolvarRun;
using testing::RunKolvar;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CommandLinePaths : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  CommandLinePaths() {
    dir_ = fs::temp_directory_path() /
           (L"kolvar-paths-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            GetParam());
    fs::create_directories(dir_);
    scale_.SetSettleTime(sim::Seconds(0));
    scale_.PlaceLoad(2.5);
    server_.Start();
  }
  ~CommandLinePaths() override {
    server_.Stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A saved control whose link is the simulated scale.
  void SaveControl(const fs::path& path) {
    WinHost host;
    Kolvar k(host);
    k.InitProperties();
    k.SetCommType(kvTCPClient);
    k.SetRemoteHost("127.0.0.1");
    k.SetRemotePort(server_.port());
    PropertyFile file;
    k.WriteProperties(file);
    file.Save(WideToUtf8(path.wstring()));
  }

  fs::path dir_;
  sim::SimulatedScale scale_;
  sim::TcpServer server_{scale_, 0};
};

TEST_P(CommandLinePaths, WeighTracesAndTheTraceReplays) {
  if (KolvarProgram().empty()) {
    GTEST_SKIP() << "KOLVAR_TEST_KOLVAR names no kolvar.exe";
  }
  const std::wstring name = GetParam();
  const fs::path store = dir_ / (name + L".kvp");
  const fs::path trace = dir_ / (name + L".trace");
  SaveControl(store);

  const KolvarRun weigh = RunKolvar(
      dir_,
      {L"weigh", L"--store", store.wstring(), L"--trace", trace.wstring()});
  EXPECT_EQ(weigh.exit_code, 0u) << weigh.err;
  EXPECT_EQ(weigh.out, "5.51 lb  stable, gross\n") << weigh.err;
  ASSERT_TRUE(fs::exists(trace)) << "no trace under its own name";
  EXPECT_EQ(Slurp(trace).rfind("# kolvar wire trace 1\n", 0), 0u);

  const KolvarRun replay = RunKolvar(dir_,
                                     {L"sim", L"--replay", trace.wstring(),
                                      L"--tcp-server", L"0", L"--at-once"},
                                     "quit\n");
  EXPECT_EQ(replay.exit_code, 0u) << replay.err;
  EXPECT_NE(
      replay.out.find("recorded commands from " + WideToUtf8(trace.wstring())),
      std::string::npos)
      << replay.out << replay.err;
}

// In Windows-1252 (the ANSI code page of Wine's English locale), beyond
// it, and beyond the BMP (a surrogate pair).
INSTANTIATE_TEST_SUITE_P(Names, CommandLinePaths,
                         ::testing::Values(L"J\u00fcrgen",
                                           L"\u0396\u03c5\u03b3\u03cc\u03c2",
                                           L"\u79e4 \U0001f418"));

}  // namespace
}  // namespace kolvar
