// A real control on the Windows host talking to a simulated scale over a
// COM port, and the serial component alone. Under Wine the COM ports are
// Linux pseudo-terminals that dosdevices links present as COMn, with the
// Linux simulator on their far side (with_simulated_com_ports.sh names
// them in KOLVAR_TEST_COM_*). What every platform's serial port does with
// a device is the contract suite's (tests/contract), built in here too.
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/error.h"
#include "kolvar/kolvar.h"
#include "kolvar/win_host.h"
#include "platform/win/event_loop.h"
#include "run_until.h"
#include "support/open_close.h"

namespace kolvar::testing {
namespace {

// The link tests drive a control through a rig that owns the host, the control and a list of the
// event codes raised; the component tests use the host's serial port object directly and catch
// what it throws. Port names come from the environment, and a test that needs one is skipped when
// its variable is unset or empty. Settings are made before opening, and waiting means running the
// host's loop.
std::string ComPort(const char* name) {
  const char* port = std::getenv(name);
  return port != nullptr ? port : "";
}

// Declares a local such as KOLVAR_TEST_COM_SCALE_port for the test to use afterwards, so the body
// cannot be wrapped in a block of its own. GTEST_SKIP returns from the enclosing function, so this
// belongs directly in a test body.
#define REQUIRE_COM_PORT(variable)                        \
  const std::string variable##_port = ComPort(#variable); \
  if (variable##_port.empty()) {                          \
    GTEST_SKIP() << #variable                             \
        " names no COM port: run this suite with "        \
        "with_simulated_com_ports.sh";                    \
  }

// Wine opens a COM port more than once, where Windows refuses the second.
bool UnderWine() {
  // ntdll.dll is loaded in every Windows process, so its handle is there without loading anything.
  // Only Wine's copy exports wine_get_version; on Windows the lookup gives null.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") !=
         nullptr;
}

// The host is declared before the control, which is built from it, and reverse destruction ends
// the control first. The handler captures this, so a rig must not be copied or moved.
struct SerialRig {
  explicit SerialRig(const std::string& com) : k(host) {
    // Has to be the number given to SetCommPort below; the map leads it to the real port name.
    host.MapSerialPort(3, com);
    host.SetOnScaleComm(
        [this](Kolvar& c) { events.push_back(c.ScaleCommEvent()); });
    k.InitProperties();
    k.SetCommType(kvRS232);
    k.SetCommPort(3);
  }
  int16_t Open() { return OpenLink(k); }
  int16_t Close() { return CloseLink(k); }

  WinHost host;
  Kolvar k;
  std::vector<int16_t> events;
};

// 2.5 kg times 2.20462 is 5.5116 lb, or 5.51 at two decimals. The unrounded product would fail
// EXPECT_FLOAT_EQ.
constexpr float kPounds = 5.51f;  // the simulator's 2.5 kg

TEST(WinSerialLink, OpensProbesAndWeighsWithTheDefaultSettings) {
  REQUIRE_COM_PORT(KOLVAR_TEST_COM_SCALE);
  SerialRig r(KOLVAR_TEST_COM_SCALE_port);
  EXPECT_EQ(r.k.Settings(), "9600,E,7,1");
  ASSERT_EQ(r.Open(), 1);
  EXPECT_NE(r.k.CommID(), -1);
  float wt = 0;
  EXPECT_TRUE(r.k.GetStdWt(wt));
  EXPECT_FLOAT_EQ(wt, kPounds);
  std::string status;
  EXPECT_TRUE(r.k.GetStatus(status));
  EXPECT_FALSE(status.empty());
  EXPECT_EQ(r.Close(), 0);
  EXPECT_EQ(r.k.CommID(), -1);
  EXPECT_TRUE(r.events.empty());
}

TEST(WinSerialLink, PollsInSyncModeAndRaisesWeightEvents) {
  REQUIRE_COM_PORT(KOLVAR_TEST_COM_SCALE);
  SerialRig r(KOLVAR_TEST_COM_SCALE_port);
  r.k.SetSettings("19200,N,8,1");
  r.k.SetWtNotification(kvEveryWeight);
  r.k.SetOpMode(kvSyncStdReso);
  ASSERT_EQ(r.Open(), 1);
  // The test makes no weight request of its own, so three weight events show that polling repeats.
  EXPECT_TRUE(RunUntil(r.host, [&] {
    return std::count(r.events.begin(), r.events.end(), kEventWeight) >= 3;
  }));
  EXPECT_FLOAT_EQ(r.k.Wt(), kPounds);
  r.Close();
}

// After a command and its reply the port's operations leave no handle set
// that nothing resets: the loop sleeps while the line is quiet.
TEST(WinSerialLink, AQuietOpenPortLetsTheLoopSleep) {
  REQUIRE_COM_PORT(KOLVAR_TEST_COM_SCALE);
  SerialRig r(KOLVAR_TEST_COM_SCALE_port);
  r.k.SetOpMode(kvAsync);
  ASSERT_EQ(r.Open(), 1);
  float wt = 0;
  ASSERT_TRUE(r.k.GetStdWt(wt));
  // The cast is unchecked: it holds only while WinHost's reactor is a WinEventLoop.
  const auto& loop = static_cast<const WinEventLoop&>(r.host.Reactor());
  const uint64_t before = loop.Passes();
  r.host.RunFor(1.0);
  // Fewer than 50 passes in one second means an average sleep of over 20 ms, far from what a
  // spinning loop would show.
  EXPECT_LT(loop.Passes() - before, 50u)
      << "a handle that stays set wakes the loop on every pass";
  EXPECT_EQ(r.Close(), 0);
}

TEST(WinSerialLink, ASilentScaleFailsTheOpeningProbe) {
  REQUIRE_COM_PORT(KOLVAR_TEST_COM_SILENT);
  SerialRig r(KOLVAR_TEST_COM_SILENT_port);
  EXPECT_EQ(r.Open(), 0);
  // Exactly one event is expected: the failed probe reports its timeout, and closing the port
  // again adds nothing.
  EXPECT_EQ(r.events, (std::vector<int16_t>{kEventReplyTimeout}));
  EXPECT_EQ(r.k.ConnectStatus(), 0);
  EXPECT_EQ(r.k.CommID(), -1) << "closed again";
}

TEST(WinSerialLink, ALineHungUpMidReplyEndsTheRequestWithASerialError) {
  REQUIRE_COM_PORT(KOLVAR_TEST_COM_DROP);
  SerialRig r(KOLVAR_TEST_COM_DROP_port);
  // The simulator answers the opening probe with half a reply and hangs
  // up: the device is gone (1011), which the control reports as 5.
  EXPECT_EQ(r.Open(), 0);
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.front(), kEventSerialError);
  EXPECT_EQ(r.k.ConnectStatus(), 0);
}

TEST(WinSerialComponent, OpenFailuresNameThePortAndTheReason) {
  WinHost host;
  auto port = host.CreateSerialPort();
  port->SetCommPort(250);
  try {
    port->SetPortOpen(true);
    FAIL() << "COM250 opened";
  } catch (const ComponentError& e) {
    EXPECT_EQ(e.number(), error_number::kInvalidPortNumber);
    EXPECT_NE(std::string(e.what()).find("serial port 250 (COM250)"),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(port->PortOpen());
}

TEST(WinSerialComponent, APortInUseIsRefused) {
  REQUIRE_COM_PORT(KOLVAR_TEST_COM_SCALE);
  WinHost host;
  host.MapSerialPort(1, KOLVAR_TEST_COM_SCALE_port);
  auto first = host.CreateSerialPort();
  auto second = host.CreateSerialPort();
  first->SetPortOpen(true);
  EXPECT_THROW(first->SetPortOpen(true), ComponentError) << "already open";
  // Reopening the same object is refused under Wine too, so that check runs first; only the check
  // between two objects is skipped.
  if (UnderWine()) {
    GTEST_SKIP() << "Wine does not keep a COM port to one opener (listed in "
                    "the README)";
  }
  try {
    second->SetPortOpen(true);
    // ADD_FAILURE, unlike FAIL, lets the test go on to the handover below.
    ADD_FAILURE() << "opened twice";
  } catch (const ComponentError& e) {
    EXPECT_EQ(e.number(), error_number::kPortAlreadyOpen) << e.what();
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos)
        << e.what();
  }
  // The loop does not run between these two calls, so closing has to release the port before it
  // returns.
  first->SetPortOpen(false);
  second->SetPortOpen(true);
  EXPECT_TRUE(second->PortOpen());
}

}  // namespace
}  // namespace kolvar::testing
