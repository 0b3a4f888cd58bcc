// The settled weight against the simulator's settling model: the update
// loop polls a load that swings with the motion bit set and lands on its
// weight; the settled event comes once, with the landed weight.
#include <gtest/gtest.h>

#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "kolvar/scale.h"
#include "sim/tcp_server.h"
#include "support/open_close.h"

namespace kolvar {
namespace {

struct Seen {
  float wt;
  int16_t in_motion;
  std::string text;
};

class SettlingOnSim : public ::testing::Test {
 protected:
  SettlingOnSim() : server(scale, 0), k(host) {
    scale.SetSettleTime(sim::Seconds(0.4));
    server.Start();
    host.SetOnScaleComm([this](Kolvar& c) {
      if (c.ScaleCommEvent() != kEventSettled) return;
      settled.push_back({c.Wt(), c.InMotion(), c.WtString()});
      host.Stop();
    });
    k.InitProperties();
    k.SetCommType(kvTCPClient);
    k.SetRemoteHost("127.0.0.1");
    k.SetRemotePort(server.port());
    k.SetSettleCount(3);
    k.SetSettleTolerance(0);
    k.SetOpMode(kvSyncStdReso);
    EXPECT_EQ(testing::OpenLink(k), 1);
  }
  ~SettlingOnSim() override { testing::CloseLink(k); }

  // Runs the loop until a settled event or the time is up.
  void UntilSettled(double seconds) { host.RunFor(seconds); }

  sim::SimulatedScale scale;
  sim::TcpServer server;
  PosixHost host;
  Kolvar k;
  std::vector<Seen> settled;
};

TEST_F(SettlingOnSim, ASwingingLoadSettlesOnceOnItsWeight) {
  UntilSettled(5);  // the empty scale at rest
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].text, "    0.00 lb");
  scale.PlaceLoad(2.5);
  UntilSettled(5);
  ASSERT_EQ(settled.size(), 2u);
  const sim::ScaleSnapshot s = scale.Snapshot();
  EXPECT_FALSE(s.status.in_motion);
  EXPECT_EQ(settled[1].in_motion, kFalse);
  EXPECT_FLOAT_EQ(settled[1].wt, static_cast<float>(s.weight));
  host.RunFor(0.5);
  EXPECT_EQ(settled.size(), 2u) << "told once while it rests";
  EXPECT_GT(k.RequestCount(), 10);
  EXPECT_EQ(k.GoodReplyCount(), k.RequestCount());
}

// A second load set down without the scale returning to zero is held back;
// the empty scale in between lets the next one through.
TEST_F(SettlingOnSim, TheZeroReturnRuleWeighsEachLoadOnce) {
  k.SetSettleZeroReturn(true);
  scale.PlaceLoad(2.5);
  UntilSettled(5);
  ASSERT_EQ(settled.size(), 1u);
  scale.PlaceLoad(3.0);
  UntilSettled(1.5);
  EXPECT_EQ(settled.size(), 1u) << "held back";
  EXPECT_TRUE(k.Settled());
  scale.RemoveLoad();
  UntilSettled(5);
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[1].text, "    0.00 lb");
  scale.PlaceLoad(3.0);
  UntilSettled(5);
  ASSERT_EQ(settled.size(), 3u);
  EXPECT_FLOAT_EQ(settled[2].wt, static_cast<float>(scale.Snapshot().weight));
}

// The idiomatic layer's settled weighing, by its own rule while the
// control's settling is off.
TEST(WeighSettledOnSim, GivesTheLandedWeight) {
  sim::SimulatedScale scale;
  scale.SetSettleTime(sim::Seconds(0.5));
  sim::TcpServer server(scale, 0);
  server.Start();
  PosixHost host;
  Scale s(host);
  s.UseTcpClient("127.0.0.1", server.port());
  ASSERT_TRUE(s.Open().ok());
  scale.PlaceLoad(12.3456);
  const Result<Reading> r = s.WeighSettled(std::chrono::seconds(10));
  ASSERT_TRUE(r.ok()) << r.failure().reason;
  EXPECT_FALSE(r->status.in_motion);
  EXPECT_FLOAT_EQ(r->value, static_cast<float>(scale.Snapshot().weight));
  s.Close();
}

}  // namespace
}  // namespace kolvar
