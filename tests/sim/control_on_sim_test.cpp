// The control against the simulated scale for real, over loopback TCP: what
// the control decodes is what the simulator holds, for every command and
// every units.
#include <gtest/gtest.h>

#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "sim/tcp_server.h"
#include "support/open_close.h"

namespace kolvar {
namespace {

// Connects a Kolvar control to a simulated scale in the same process and compares what the control
// decodes with what the scale's Snapshot reports. The fixture starts the server, points the
// control at its port and opens the link, and closes it again in its destructor. Tests change the
// scale directly, then send commands through the control and check the flags it updates.
KV_UOM_ENUM ControlUnits(sim::Units units) {
  switch (units) {
    case sim::Units::kPounds: return kvPounds;
    case sim::Units::kKilograms: return kvKilograms;
    case sim::Units::kGrams: return kvGrams;
    case sim::Units::kOunces: return kvOunces;
    case sim::Units::kPoundsOunces: return kvPoundsOunces;
  }
  return kvNotAvailable;
}

class ControlOnSim : public ::testing::Test {
 protected:
  ControlOnSim() : server(scale, 0), k(host) {
    scale.SetSettleTime(sim::Seconds(0));
    server.Start();
    k.InitProperties();
    k.SetCommType(kvTCPClient);
    k.SetRemoteHost("127.0.0.1");
    k.SetRemotePort(server.port());
    EXPECT_EQ(testing::OpenLink(k), 1);
  }
  ~ControlOnSim() override { testing::CloseLink(k); }
  // Members are built in this order and destroyed in reverse: the server needs the scale, the
  // control needs the host, and the control goes first.
  sim::SimulatedScale scale;
  sim::TcpServer server;
  PosixHost host;
  Kolvar k;
};

TEST_F(ControlOnSim, EveryWeightCommandInEveryUnitsDecodesToWhatTheScaleHolds) {
  scale.PlaceLoad(12.3456);
  // Five passes for five units. ChangeUnits ends each pass, so the last one brings the scale back
  // to pounds.
  for (int cycle = 0; cycle < 5; ++cycle) {
    const sim::ScaleSnapshot s = scale.Snapshot();
    SCOPED_TRACE(std::string(sim::UnitsName(s.units)));
    float w = 0;
    ASSERT_TRUE(k.GetStdWt(w));
    EXPECT_FLOAT_EQ(w, static_cast<float>(s.weight));
    EXPECT_EQ(k.WtUnits(), ControlUnits(s.units));
    ASSERT_TRUE(k.GetHiResWt(w));
    EXPECT_FLOAT_EQ(w, static_cast<float>(s.high_res_weight));
    ASSERT_TRUE(k.GetMetroWt(w));
    EXPECT_FLOAT_EQ(w, static_cast<float>(s.metro_weight));
    // A Metro reading replaces the control's units, so the scale's own units have to be checked
    // before it.
    EXPECT_EQ(k.WtUnits(), kvMetro);
    std::string status;
    ASSERT_TRUE(k.GetStatus(status));
    EXPECT_EQ(status, s.status_bytes);
    ASSERT_TRUE(k.ChangeUnits());
  }
  EXPECT_EQ(scale.Snapshot().units, sim::Units::kPounds) << "a full cycle";
}

TEST_F(ControlOnSim, TareZeroAndCapacityShowInTheStatus) {
  scale.PlaceLoad(2.5);
  float w = 0;
  ASSERT_TRUE(k.TareScale());
  EXPECT_EQ(k.WtMode(), kvNetMode);
  ASSERT_TRUE(k.GetStdWt(w));
  EXPECT_EQ(w, 0.0f);
  // Unloading and zeroing must also end net mode, which the tare above had switched on.
  scale.RemoveLoad();
  ASSERT_TRUE(k.ZeroScale());
  EXPECT_EQ(k.WtMode(), kvGrossMode);
  EXPECT_EQ(k.AtZero(), kTrue);
  scale.PushOverCapacity();
  ASSERT_TRUE(k.GetStdWt(w));
  EXPECT_EQ(k.OverCapacity(), kTrue);
  EXPECT_EQ(k.WtRange(), kvHighRange);
  EXPECT_EQ(w, 0.0f) << "no number beyond capacity";
}

}  // namespace
}  // namespace kolvar
