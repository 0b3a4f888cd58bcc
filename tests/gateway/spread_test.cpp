// Beyond one gateway: two gateways with different scales on one broker,
// and on two mosquitto brokers joined by a bridge (as on two machines):
// every reading reaches a subscriber on either broker, and a command from
// either broker reaches the gateway that serves its scale, and only it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_program.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"
#include "test_broker.h"
#include "test_client.h"

namespace kolvar::gateway::testing {
namespace {

using nlohmann::json;

// The server is built on the scale, so it is declared second and is destroyed first.
struct Scale {
  std::unique_ptr<sim::SimulatedScale> scale;
  std::unique_ptr<sim::TcpServer> port;
};

// One gateway and the scales it serves.
struct Site {
  std::string client_id;
  std::vector<std::string> scales;
};

// The calls have an order: AddScale opens a scale's port, StartGateway writes that port into a
// configuration, ExpectServedThrough checks the traffic, and StopGateways ends the programs while
// their broker still runs.
class GatewaysSpread : public ::testing::Test {
 protected:
  void AddScale(const std::string& name, double kg) {
    Scale& s = scales_[name];
    s.scale = std::make_unique<sim::SimulatedScale>();
    s.scale->SetSettleTime(sim::Seconds(0));
    s.scale->PlaceLoad(kg);
    // Port 0 lets the system choose one; StartGateway asks the server which it got.
    s.port = std::make_unique<sim::TcpServer>(*s.scale, 0);
    s.port->Start();
  }

  void StartGateway(const TestBroker& broker, const Site& site) {
    std::string text = "[broker]\nport = " + std::to_string(broker.port()) +
                       "\nusername = \"gateway\"\npassword = "
                       "\"gateway-secret\"\nclient_id = \"" +
                       site.client_id + "\"\n";
    // Each scale becomes a section of its own. A name that AddScale has not seen makes at() throw.
    for (const std::string& name : site.scales) {
      text += "\n[scale." + name +
              "]\nlink = \"tcp-client\"\nhost = \"127.0.0.1\"\nport = " +
              std::to_string(scales_.at(name).port->port()) +
              "\nrate = 10\nnotify = \"every\"\n";
    }
    // The file is named after the client id, so two gateways sharing one broker's folder do not
    // overwrite each other's configuration.
    const std::string path = broker.dir() + "/" + site.client_id + ".toml";
    WriteFile(path, text, 0600);
    gateways_.push_back(std::make_unique<app::ChildProgram>(
        std::vector<std::string>{"gateway", path}, false));
  }

  // Readings of every scale reach a reader of each broker; a weigh command
  // sent on each broker to each scale is answered once, with that scale's
  // weight.
  void ExpectServedThrough(const std::vector<const TestBroker*>& brokers) {
    std::vector<std::unique_ptr<TestClient>> readers;
    std::vector<std::unique_ptr<TestClient>> operators;
    for (const TestBroker* b : brokers) {
      // Taken before the push, so the first broker gets reader-0 and operator-0 and the second
      // reader-1 and operator-1.
      const std::string n = std::to_string(readers.size());
      readers.push_back(
          std::make_unique<TestClient>(b->port(), kReader, "reader-" + n));
      readers.back()->Subscribe("kolvar/+/reading");
      operators.push_back(
          std::make_unique<TestClient>(b->port(), kOperator, "operator-" + n));
      operators.back()->Subscribe("kolvar/+/reply/#");
    }
    // This comes before any command: a reading that arrives shows that the scale's gateway is
    // publishing and that the way to this broker, over the bridge if there is one, is open.
    for (std::size_t r = 0; r < readers.size(); ++r) {
      for (const auto& [name, s] : scales_) {
        EXPECT_TRUE(readers[r]->WaitFor(On("kolvar/" + name + "/reading")))
            << name << "'s readings never reached the reader of broker " << r;
      }
    }
    int id = 0;
    for (std::size_t o = 0; o < operators.size(); ++o) {
      TestClient& op = *operators[o];
      for (const auto& [name, s] : scales_) {
        const std::string reply_topic =
            "kolvar/" + name + "/reply/op-" + std::to_string(o);
        // Marked before publishing, so a reply that comes in before WaitFor starts is still found,
        // while older messages are passed over.
        const std::size_t mark = op.Count();
        ++id;
        ASSERT_EQ(op.Publish("kolvar/" + name + "/command",
                             "{\"command\": \"weigh\", \"id\": " +
                                 std::to_string(id) + "}",
                             reply_topic),
                  0);
        const auto reply = op.WaitFor(
            [&](const Received& r) {
              // An operator hears the replies to every scale and, over a bridge, those meant for
              // the other operator too, so both the topic and the id have to match.
              if (r.topic != reply_topic) return false;
              const json j = json::parse(r.payload, nullptr, false);
              return !j.is_discarded() && j["id"] == id;
            },
            mark);
        ASSERT_TRUE(reply) << name << " got no answer through broker " << o;
        const json j = json::parse(reply->payload);
        EXPECT_EQ(j["ok"], true) << reply->payload;
        // The loads in these tests lie at least 1.25 kg apart, so an answer from the wrong scale,
        // say 2.5 for 1.25, misses by far more than the tolerance.
        EXPECT_LT(
            std::fabs(j["weight"].get<double>() - s.scale->Snapshot().weight),
            0.006)
            << name << ": " << reply->payload;
      }
    }
    // Each command had one answer: no other gateway took it.
    for (auto& op : operators) {
      // Ids are not reused between operators: two brokers and three scales make commands 1 to 6.
      // That an answer came was asserted above; this count finds a second one, whether from
      // another gateway or from a copy sent round the bridge.
      std::map<int, int> answers;
      for (const Received& r : op->Messages()) {
        const json j = json::parse(r.payload, nullptr, false);
        if (!j.is_discarded() && j.contains("id"))
          ++answers[j["id"].get<int>()];
      }
      for (const auto& [which, count] : answers) {
        EXPECT_EQ(count, 1) << "command " << which;
      }
    }
  }

  void StopGateways() {
    // All are signalled before any is waited for, so they shut down side by side.
    for (auto& g : gateways_) kill(g->pid(), SIGTERM);
    for (auto& g : gateways_) EXPECT_EQ(g->Finish().status, 0);
  }

  std::map<std::string, Scale> scales_;
  std::vector<std::unique_ptr<app::ChildProgram>> gateways_;
};

// The broker is local to the test body and goes when it ends, so StopGateways has to come first. A
// failed ASSERT inside ExpectServedThrough leaves only that function, and the gateways are still
// stopped.
TEST_F(GatewaysSpread, TwoGatewaysWithDifferentScalesShareOneBroker) {
  AddScale("east-1", 1.25);
  AddScale("east-2", 2.5);
  AddScale("west-1", 3.75);
  TestBroker broker;
  StartGateway(broker, {"gateway-east", {"east-1", "east-2"}});
  StartGateway(broker, {"gateway-west", {"west-1"}});
  ExpectServedThrough({&broker});
  StopGateways();
}

TEST_F(GatewaysSpread, TwoGatewaysOnBridgedBrokers) {
  AddScale("east-1", 1.25);
  AddScale("east-2", 2.5);
  AddScale("west-1", 3.75);
  TestBroker east;
  // West makes the bridge connection, so east must already be listening and its port known.
  TestBroker west(false, east.port());
  // The bridge is up once a message crosses it.
  TestClient probe_east(east.port(), kOperator, "probe-east");
  // The ACL lets an operator publish only on command topics, so the probe uses one, under a name
  // that no scale has.
  probe_east.Subscribe("kolvar/probe/command");
  TestClient probe_west(west.port(), kOperator, "probe-west");
  bool crossed = false;
  // A ping sent before the bridge is up may never reach east, so each attempt sends a new one and
  // waits a second for it, for about 30 seconds in all.
  for (int attempt = 0; attempt < 30 && !crossed; ++attempt) {
    const std::size_t mark = probe_east.Count();
    probe_west.Publish("kolvar/probe/command", "ping");
    crossed =
        probe_east.WaitFor(On("kolvar/probe/command"), mark, /*seconds=*/1)
            .has_value();
  }
  ASSERT_TRUE(crossed) << "the bridge never came up; the west broker "
                       << "logged:\n"
                       << west.Log();
  StartGateway(east, {"gateway-east", {"east-1", "east-2"}});
  StartGateway(west, {"gateway-west", {"west-1"}});
  ExpectServedThrough({&east, &west});
  StopGateways();
}

}  // namespace
}  // namespace kolvar::gateway::testing
