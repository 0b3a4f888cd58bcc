// What the serial-port component does on every platform with a device: a
// simulated scale on a serial line, which each platform's
// platform_under_test.h provides. Built into each platform's suite.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/error.h"
#include "kolvar/serial_port.h"
#include "platform_under_test.h"
#include "run_until.h"
#include "sim/simulated_scale.h"

namespace kolvar::contract {
namespace {

constexpr int16_t kPort = 3;

// 2.5 kg, settled before the line serves its first request: every weight
// reply is the same.
sim::SimulatedScale& Settled(sim::SimulatedScale& scale) {
  // Both calls run before the line exists: the rig passes the result of this function straight to
  // the line's constructor.
  scale.SetSettleTime(sim::Seconds(0));
  scale.PlaceLoad(2.5);
  return scale;
}

// Owns one scale, host, line and port. Members are built in the order they are declared and
// destroyed in reverse, so the port goes before the host that made it.
struct DeviceRig {
  DeviceRig() : line(Settled(scale)), port(host.CreateSerialPort()) {
    // Runs even when the platform has no line. The test finds that out afterwards, through
    // REQUIRE_SCALE_LINE, before it opens the port.
    line.MapTo(host, kPort);
    port->SetCommPort(kPort);
    // The handler holds this, so a rig must stay where it was built.
    port->SetOnComm([this] { events.push_back(port->CommEvent()); });
  }
  // Sends command and collects its reply, up to its terminator.
  std::string Ask(const std::string& command) {
    port->SetOutput(command);
    std::string reply;
    // A reply can arrive in pieces, so the search covers all text so far and finds a terminator
    // split between two reads. The result of RunUntil is dropped: if it gives up, the caller gets
    // a partial or empty reply and has to check it.
    RunUntil(host, [&] {
      if (port->InBufferCount() > 0) reply += port->Input();
      return reply.find("\r\x03") != std::string::npos;
    });
    return reply;
  }

  sim::SimulatedScale scale;
  Host host;
  ScaleLine line;
  std::unique_ptr<SerialPort> port;
  std::vector<int16_t> events;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the test running.
#define REQUIRE_SCALE_LINE(rig)                                             \
  if (const std::string missing = (rig).line.Missing(); !missing.empty()) { \
    GTEST_SKIP() << missing;                                                \
  }

TEST(SerialDeviceContract, SendsOutputAndCollectsTheReplyWhileIdle) {
  DeviceRig r;
  REQUIRE_SCALE_LINE(r);
  EXPECT_EQ(r.port->CommID(), -1);
  r.port->SetPortOpen(true);
  EXPECT_TRUE(r.port->PortOpen());
  EXPECT_NE(r.port->CommID(), -1);
  r.port->SetInBufferCount(0);
  const std::string reply = r.Ask("W\r");
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply.front(), '\n');
  EXPECT_NE(reply.find(" lb"), std::string::npos) << reply;
  r.port->SetOutBufferCount(0);
  r.port->SetInBufferCount(0);
  EXPECT_EQ(r.port->InBufferCount(), 0);
  EXPECT_EQ(r.port->LostReason(), "");
  r.port->SetPortOpen(false);
  EXPECT_FALSE(r.port->PortOpen());
  EXPECT_EQ(r.port->CommID(), -1);
  // The handler was set all along, yet a plain exchange raised no event.
  EXPECT_TRUE(r.events.empty());
}

TEST(SerialDeviceContract, AnOpenPortRefusesASecondOpenAndTakesNewSettings) {
  DeviceRig r;
  REQUIRE_SCALE_LINE(r);
  r.port->SetPortOpen(true);
  EXPECT_EQ(ErrorNumber([&] { r.port->SetPortOpen(true); }),
            error_number::kPortAlreadyOpen);
  EXPECT_TRUE(r.port->PortOpen());
  r.port->SetSettings("19200,N,8,1");
  EXPECT_EQ(r.port->Settings(), "19200,N,8,1");
  EXPECT_EQ(ErrorNumber([&] { r.port->SetSettings("19200,N,9,1"); }),
            error_number::kInvalidPropertyValue);
  EXPECT_EQ(r.port->Settings(), "19200,N,8,1") << "the old settings stay";
  // A new number while open is for the next opening.
  r.port->SetCommPort(1);
  EXPECT_TRUE(r.port->PortOpen());
  EXPECT_EQ(r.port->CommPort(), 1);
  r.port->SetCommPort(kPort);
  r.port->SetInBufferCount(0);
  // The refused second open and the refused settings left the line working.
  EXPECT_NE(r.Ask("W\r").find(" lb"), std::string::npos);
  r.port->SetPortOpen(false);
}

TEST(SerialDeviceContract, InputLenTakesTheReplyInParts) {
  DeviceRig r;
  REQUIRE_SCALE_LINE(r);
  r.port->SetPortOpen(true);
  r.port->SetInBufferCount(0);
  const std::string whole = r.Ask("W\r");
  r.port->SetOutput("W\r");
  ASSERT_TRUE(RunUntil(r.host, [&] {
    // The earlier reply gives the length to wait for, since the scale repeats it unchanged.
    return r.port->InBufferCount() >= static_cast<int16_t>(whole.size());
  }));
  r.port->SetInputLen(3);
  const std::string first = r.port->Input();
  EXPECT_EQ(first.size(), 3u);
  // Zero lifts the limit, so the next Input takes all that is left after the first three bytes.
  r.port->SetInputLen(0);
  EXPECT_EQ(first + r.port->Input(), whole);
  EXPECT_EQ(r.port->InBufferCount(), 0);
}

}  // namespace
}  // namespace kolvar::contract
