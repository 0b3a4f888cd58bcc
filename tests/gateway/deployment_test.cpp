// The gateway as it is deployed: the kolvar program against a real
// mosquitto with a password file and an ACL, serving simulated scales over
// loopback TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "child_program.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"
#include "test_broker.h"
#include "test_client.h"

namespace kolvar::gateway::testing {
namespace {

using nlohmann::json;

// Parses with exceptions switched off: text that is not JSON gives a discarded value instead of a
// throw, which Reading tests for before it looks inside.
json Payload(const Received& r) {
  return json::parse(r.payload, nullptr, false);
}

// Builds for example kolvar/lane-1/reading. The first level is the default topic_prefix, which
// holds because BrokerTable sets none; a prefix added there has to be changed here too.
std::string Topic(const std::string& scale, const std::string& leaf) {
  return "kolvar/" + scale + "/" + leaf;
}

// A reading of that scale that the test accepts.
std::function<bool(const Received&)> Reading(
    const std::string& scale, std::function<bool(const json&)> accept) {
  // The topic and the accept function are captured by value, because the returned function
  // outlives this call. What accept itself captured by reference must still live while the caller
  // waits.
  return [topic = Topic(scale, "reading"), accept](const Received& r) {
    if (r.topic != topic) return false;
    const json j = Payload(r);
    // The order matters: accept indexes into the object, so a payload that did not parse must be
    // turned away first.
    return !j.is_discarded() && accept(j);
  };
}

// The status topic a scale names (the gateway of the tests has client id
// "test-gateway"): where the broker connection serving it says whether its
// state still holds.
std::string StatusOf(const TestClient& client, const std::string& scale) {
  const auto named =
      client.WaitFor([topic = Topic(scale, "gateway")](const Received& r) {
        return r.topic == topic && r.payload.rfind("test-gateway/", 0) == 0;
      });
  return named ? "kolvar/.gateways/" + named->payload
               : "(" + scale + " names no status)";
}

// Matches one state of one scale, such as online on kolvar/lane-1/state. Tests that also need the
// message to be a retained one check r.retained beside it.
std::function<bool(const Received&)> State(const std::string& scale,
                                           const std::string& state) {
  return Is(Topic(scale, "state"), state);
}

// The server is built on the scale, so it is declared second and therefore destroyed first.
// Keeping them in separate pointers lets a test replace the server while the scale keeps its load
// and status.
struct SimulatedScale {
  std::unique_ptr<sim::SimulatedScale> scale;
  std::unique_ptr<sim::TcpServer> port;
};

class GatewayDeployment : public ::testing::Test {
 protected:
  // TEST_F needs a default constructor; this one runs against the plain listener, while
  // GatewayOverTls picks the other with true.
  GatewayDeployment() : GatewayDeployment(false) {}
  explicit GatewayDeployment(bool tls) : broker_(tls), tls_(tls) {}

  // A simulated scale on a loopback port, carrying kg at once.
  void AddScale(const std::string& name, double kg) {
    // Give each scale a new name: a second call with the same one would replace the scale while
    // the old server, built on it, is still there.
    SimulatedScale& s = scales_[name];
    s.scale = std::make_unique<sim::SimulatedScale>();
    // Without settling time the load stands still at once, so the first readings are already free
    // of motion, as the tests expect.
    s.scale->SetSettleTime(sim::Seconds(0));
    s.scale->PlaceLoad(kg);
    // Port 0 lets the system choose a free port, so tests can run side by side. ScaleTable asks
    // the server for the number it got.
    s.port = std::make_unique<sim::TcpServer>(*s.scale, 0);
    s.port->Start();
  }

  // Starts with a blank line and ends with the extra lines, which thus still belong to this
  // scale's table. The scale must have been added before, as at() throws for an unknown name. Rate
  // 10 with notify "every" keeps readings coming while the load stays the same, which the tests
  // that wait for a higher sequence rely on.
  std::string ScaleTable(const std::string& name,
                         const std::string& extra = "") {
    return "\n[scale." + name +
           "]\n"
           "link = \"tcp-client\"\n"
           "host = \"127.0.0.1\"\n"
           "port = " +
           std::to_string(scales_.at(name).port->port()) +
           "\n"
           "rate = 10\n"
           "notify = \"every\"\n" +
           extra;
  }

  std::string BrokerTable() {
    return "[broker]\n"
           "port = " +
           std::to_string(tls_ ? broker_.tls_port() : broker_.port()) + "\n" +
           (tls_ ? "ca_file = \"" + broker_.ca_file() + "\"\n" : "") +
           "username = \"gateway\"\n"
           "password = \"gateway-secret\"\n"
           "client_id = \"test-gateway\"\n";
  }

  // Every scale, with the extra lines given for some.
  void WriteConfig(const std::map<std::string, std::string>& extra = {}) {
    std::string text = BrokerTable();
    // Walks the map, so tables are written in the order of the names and not in the order in which
    // the scales were added.
    for (const auto& [name, s] : scales_) {
      const auto it = extra.find(name);
      text += ScaleTable(name, it == extra.end() ? "" : it->second);
    }
    // The text holds the broker password, and the gateway refuses to start from such a file if
    // others can read it.
    WriteFile(ConfigPath(), text, 0600);
  }

  std::string ConfigPath() const { return broker_.dir() + "/gateway.toml"; }

  // Runs the program as "gateway" with the path of the configuration, so WriteConfig has to come
  // first. The call does not wait until the gateway is ready; ExpectAllOnline does that.
  void StartGateway() {
    gateway_ = std::make_unique<app::ChildProgram>(
        std::vector<std::string>{"gateway", ConfigPath()}, false);
  }

  // Under a limit of that many descriptors, soft and hard, set in the child
  // before it becomes the gateway (so the gateway cannot raise it).
  void StartGatewayWithDescriptors(int limit) {
    gateway_ = std::make_unique<app::ChildProgram>(
        "/bin/sh",
        std::vector<std::string>{
            "-c",
            "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"",
            app::ProgramUnderTest(), "gateway", ConfigPath()},
        false);
  }

  // Every scale online, as this client has seen it.
  void ExpectAllOnline(const TestClient& client, std::size_t from = 0) {
    // Looks from message number from onwards; the default 0 takes in everything the client has
    // received. The broker's log goes into the failure text, since a refused login would show
    // there and not at this client.
    for (const auto& [name, s] : scales_) {
      EXPECT_TRUE(client.WaitFor(State(name, "online"), from))
          << name << " never came online; the broker logged:\n"
          << broker_.Log();
    }
  }

  // Members are destroyed from the last to the first: the gateway goes first, then the scales it
  // talks to, and the broker at the end. Moving gateway_ up would take the scales and the broker
  // away from a running gateway.
  TestBroker broker_;
  const bool tls_;
  std::map<std::string, SimulatedScale> scales_;
  std::unique_ptr<app::ChildProgram> gateway_;
};

TEST_F(GatewayDeployment, PublishesEachScalesReadingRetainedAndStopsCleanly) {
  AddScale("lane-1", 0);
  AddScale("lane-2", 2.5);
  AddScale("weighbridge", 40);
  WriteConfig();
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/#");
  StartGateway();

  ExpectAllOnline(reader);
  for (const auto& [name, s] : scales_) {
    const double shown = s.scale->Snapshot().weight;
    const auto reading = reader.WaitFor(Reading(name, [&](const json& j) {
      return j["weight"].is_number() &&
             std::fabs(j["weight"].get<double>() - shown) < 0.006;
    }));
    ASSERT_TRUE(reading) << name << " published no reading of " << shown;
    const json j = Payload(*reading);
    EXPECT_EQ(j["units"], "lb");
    EXPECT_NE(j["weight_text"].get<std::string>().find("lb"),
              std::string::npos);
    EXPECT_TRUE(j["status"].is_array());
    EXPECT_EQ(j["flags"]["in_motion"], false);
    EXPECT_EQ(j["flags"]["at_zero"], shown == 0);
    EXPECT_EQ(j["resolution"], "standard");
    EXPECT_GE(j["sequence"].get<int>(), 1);
    EXPECT_EQ(j["time"].get<std::string>().back(), 'Z');
  }

  // A consumer that comes later finds the last reading and the state kept.
  TestClient late(broker_.port(), kReader, "late-reader");
  late.Subscribe("kolvar/+/reading");
  late.Subscribe("kolvar/+/state");
  for (const auto& [name, s] : scales_) {
    const auto retained = late.WaitFor([&](const Received& r) {
      return r.topic == Topic(name, "reading") && r.retained;
    });
    ASSERT_TRUE(retained) << name << " has no retained reading";
    EXPECT_TRUE(Payload(*retained)["weight"].is_number());
    EXPECT_TRUE(late.WaitFor([&](const Received& r) {
      return State(name, "online")(r) && r.retained;
    })) << name
        << " has no retained state";
  }

  // A stop says offline for every scale, and is no failure.
  std::map<std::string, std::string> status;
  for (const auto& [name, s] : scales_) status[name] = StatusOf(reader, name);
  const std::size_t mark = reader.Count();
  kill(gateway_->pid(), SIGTERM);
  const app::ProgramRun run = gateway_->Finish();
  EXPECT_EQ(run.status, 0) << run.err;
  for (const auto& [name, s] : scales_) {
    EXPECT_TRUE(reader.WaitFor(State(name, "offline"), mark)) << name;
  }
  // And that the gateway has gone, on the status each names.
  for (const auto& [name, topic] : status) {
    EXPECT_TRUE(reader.WaitFor(Is(topic, "offline"), mark)) << topic;
  }
  EXPECT_NE(run.err.find("stopped"), std::string::npos) << run.err;
}

TEST_F(GatewayDeployment, TheBrokerSendsTheWillWhenTheGatewayIsKilled) {
  AddScale("lane-1", 1);
  AddScale("lane-2", 2);
  WriteConfig();
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/#");
  StartGateway();
  ExpectAllOnline(reader);
  // Each scale names the status that tells whether its state still holds.
  std::map<std::string, std::string> status;
  for (const auto& [name, s] : scales_) {
    status[name] = StatusOf(reader, name);
    EXPECT_TRUE(reader.WaitFor(Is(status[name], "online"))) << name;
  }

  const std::size_t mark = reader.Count();
  kill(gateway_->pid(), SIGKILL);
  for (const auto& [name, topic] : status) {
    EXPECT_TRUE(reader.WaitFor(Is(topic, "offline"), mark))
        << topic << " was not marked offline";
  }
  // And it stays so for whoever asks next.
  TestClient late(broker_.port(), kReader, "late-reader");
  late.Subscribe("kolvar/#");
  for (const auto& [name, topic] : status) {
    EXPECT_EQ(StatusOf(late, name), topic);
    EXPECT_TRUE(late.WaitFor([&, topic = topic](const Received& r) {
      return Is(topic, "offline")(r) && r.retained;
    })) << topic;
  }
}

TEST_F(GatewayDeployment, OnlyAClientWithRightsCommandsAScale) {
  AddScale("lane-1", 5);
  WriteConfig();
  TestClient op(broker_.port(), kOperator, "operator");
  op.Subscribe("kolvar/lane-1/reply/#");
  op.Subscribe("kolvar/lane-1/state");
  StartGateway();
  ExpectAllOnline(op);
  sim::SimulatedScale& scale = *scales_.at("lane-1").scale;

  // The broker refuses the reader's command; the scale never sees it.
  TestClient reader(broker_.port(), kReader, "reader");
  EXPECT_EQ(
      reader.Publish(Topic("lane-1", "command"), "{\"command\": \"tare\"}",
                     "kolvar/lane-1/reply/reader", "r-1"),
      135);
  EXPECT_FALSE(scale.Snapshot().status.net_mode);

  // The operator's tare is taken, and answered on its response topic with
  // its correlation data.
  EXPECT_EQ(op.Publish(Topic("lane-1", "command"),
                       "{\"command\": \"tare\", \"id\": 7}",
                       "kolvar/lane-1/reply/op", "c-1"),
            0);
  const auto tare = op.WaitFor(On("kolvar/lane-1/reply/op"));
  ASSERT_TRUE(tare);
  EXPECT_EQ(tare->correlation, "c-1");
  const json t = Payload(*tare);
  EXPECT_EQ(t["command"], "tare");
  EXPECT_EQ(t["id"], 7);
  EXPECT_EQ(t["ok"], true);
  EXPECT_EQ(t["taken"], true) << tare->payload;
  EXPECT_TRUE(scale.Snapshot().status.net_mode);
  // The reader's refused request produced no answer at all.
  for (const Received& r : op.Messages()) EXPECT_NE(r.correlation, "r-1");

  // A one-off weight at high resolution.
  std::size_t mark = op.Count();
  op.Publish(Topic("lane-1", "command"),
             "{\"command\": \"weigh\", \"resolution\": \"high\"}",
             "kolvar/lane-1/reply/op", "c-2");
  const auto weigh = op.WaitFor(On("kolvar/lane-1/reply/op"), mark);
  ASSERT_TRUE(weigh);
  EXPECT_EQ(weigh->correlation, "c-2");
  const json w = Payload(*weigh);
  EXPECT_EQ(w["ok"], true) << weigh->payload;
  EXPECT_EQ(w["resolution"], "high");
  EXPECT_EQ(w["flags"]["net"], true);
  EXPECT_TRUE(w["weight"].is_number());

  // Units, without a response topic: the answer goes to the reply topic.
  mark = op.Count();
  op.Publish(Topic("lane-1", "command"), "units");
  const auto units = op.WaitFor(On("kolvar/lane-1/reply"), mark);
  ASSERT_TRUE(units);
  EXPECT_EQ(Payload(*units)["ok"], true) << units->payload;

  // An id comes back as it was written, however long its number.
  mark = op.Count();
  op.Publish(Topic("lane-1", "command"),
             "{\"command\": \"units\", \"id\": 12345678901234567890123}");
  const auto long_id = op.WaitFor(On("kolvar/lane-1/reply"), mark);
  ASSERT_TRUE(long_id);
  EXPECT_EQ(long_id->payload.rfind("{\"id\":12345678901234567890123,", 0), 0u)
      << long_id->payload;

  // A response topic outside the scale's reply topic is refused there.
  mark = op.Count();
  op.Publish(Topic("lane-1", "command"), "zero", "kolvar/lane-1/reading",
             "c-3");
  const auto refused = op.WaitFor(On("kolvar/lane-1/reply"), mark);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->correlation, "c-3");
  EXPECT_EQ(Payload(*refused)["ok"], false);
  EXPECT_NE(
      Payload(*refused)["error"].get<std::string>().find("response topic"),
      std::string::npos);

  // Nonsense is answered with what a command looks like.
  mark = op.Count();
  op.Publish(Topic("lane-1", "command"), "{\"command\": \"explode\"}");
  const auto nonsense = op.WaitFor(On("kolvar/lane-1/reply"), mark);
  ASSERT_TRUE(nonsense);
  EXPECT_EQ(Payload(*nonsense)["ok"], false);
}

TEST_F(GatewayDeployment, AnswersEveryCommandOfABurstExactlyOnce) {
  AddScale("lane-1", 5);
  WriteConfig();
  TestClient op(broker_.port(), kOperator, "operator");
  op.Subscribe("kolvar/lane-1/reply/#");
  op.Subscribe("kolvar/lane-1/state");
  StartGateway();
  ExpectAllOnline(op);

  // Far more than wait for the scale at once: the rest must be told busy.
  constexpr int kCommands = 200;
  std::vector<std::string> commands;
  for (int id = 0; id < kCommands; ++id) {
    commands.push_back(
        "{\"command\": \"weigh\", \"id\": " + std::to_string(id) + "}");
  }
  const std::size_t mark = op.Count();
  op.PublishBurst(Topic("lane-1", "command"), commands,
                  "kolvar/lane-1/reply/op");
  for (int id = 0; id < kCommands; ++id) {
    const auto reply = op.WaitFor(
        [id](const Received& r) {
          if (r.topic != "kolvar/lane-1/reply/op") return false;
          const json j = Payload(r);
          return !j.is_discarded() && j["id"] == id;
        },
        mark);
    ASSERT_TRUE(reply) << "command " << id << " got no answer";
  }
  std::map<int, int> answers;
  int busy = 0;
  for (const Received& r : op.Messages()) {
    if (r.topic != "kolvar/lane-1/reply/op") continue;
    const json j = Payload(r);
    ++answers[j["id"].get<int>()];
    if (j["ok"] == false) {
      EXPECT_EQ(j["error"].get<std::string>().rfind("busy", 0), 0u)
          << r.payload;
      ++busy;
    }
  }
  EXPECT_EQ(answers.size(), static_cast<std::size_t>(kCommands));
  for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << "id " << id;
  EXPECT_LT(busy, kCommands);
  kill(gateway_->pid(), SIGTERM);
  const app::ProgramRun run = gateway_->Finish();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.find("dropped"), std::string::npos) << run.err;
}

// The thread sanitizer runs a thread of its own in every program.
#if defined(__SANITIZE_THREAD__)
constexpr long kSanitizerThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr long kSanitizerThreads = 1;
#else
constexpr long kSanitizerThreads = 0;
#endif
#else
constexpr long kSanitizerThreads = 0;
#endif

long ThreadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
  }
  return -1;
}

TEST_F(GatewayDeployment, ScalesShareTheLoopThreads) {
  for (int i = 0; i < 8; ++i) AddScale("lane-" + std::to_string(i), i);
  std::string text = BrokerTable() + "[gateway]\nloop_threads = 2\n";
  for (const auto& [name, s] : scales_) text += ScaleTable(name);
  WriteFile(ConfigPath(), text, 0600);
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/#");
  StartGateway();
  ExpectAllOnline(reader);
  for (const auto& [name, s] : scales_) {
    EXPECT_TRUE(reader.WaitFor(Reading(name, [](const json& j) {
      return j["sequence"] > 5;
    }))) << name;
  }
  // The main thread and two loops, each serving four scales.
  EXPECT_EQ(ThreadsOf(gateway_->pid()), 3 + kSanitizerThreads);
  const std::size_t mark = reader.Count();
  kill(gateway_->pid(), SIGTERM);
  EXPECT_EQ(gateway_->Finish().status, 0);
  for (const auto& [name, s] : scales_) {
    EXPECT_TRUE(reader.WaitFor(State(name, "offline"), mark)) << name;
  }
}

// Simulated scales inside the gateway, each of which takes about ten
// descriptors: far more than the limit the test sets.
std::string SimulatedScales(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "\n[scale.sim-" + std::to_string(i) +
            "]\nlink = \"simulated\"\nload = 1\nrate = 10\n"
            "notify = \"every\"\n";
  }
  return text;
}

// The index of the first message the test accepts, from that index on.
std::size_t IndexOf(const TestClient& client,
                    const std::function<bool(const Received&)>& accept,
                    std::size_t from = 0) {
  const std::vector<Received> messages = client.Messages();
  for (std::size_t i = from; i < messages.size(); ++i) {
    if (accept(messages[i])) return i;
  }
  return messages.size();
}

std::size_t OpenDescriptors(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

class GatewayOutOfDescriptors : public GatewayDeployment {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime checks memory through a pipe of its own: out
    // of descriptors, it takes sound objects for bad ones and ends the
    // gateway.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  }

  void WriteScales(int count) {
    WriteFile(ConfigPath(), BrokerTable() + SimulatedScales(count), 0600);
  }

  // A scale that came online, and from which message on.
  std::pair<std::string, std::size_t> FirstOnline(const TestClient& reader) {
    const auto online = [](const Received& r) {
      return r.topic.size() > 13 &&
             r.topic.compare(r.topic.size() - 6, 6, "/state") == 0 &&
             r.payload == "online";
    };
    const auto first = reader.WaitFor(online);
    if (!first) return {"", 0};
    return {first->topic.substr(7, first->topic.size() - 13),
            IndexOf(reader, online)};
  }

  // The scale goes on publishing, from where it was, while the others
  // cannot start.
  void ExpectServed(const TestClient& reader, const std::string& name,
                    std::size_t online_from) {
    const std::size_t mark = reader.Count();
    const auto now =
        reader.WaitFor(Reading(name, [](const json&) { return true; }), mark);
    ASSERT_TRUE(now) << name << " stopped publishing";
    const int sequence = Payload(*now)["sequence"].get<int>();
    EXPECT_TRUE(reader.WaitFor(Reading(name,
                                       [&](const json& j) {
                                         return j["sequence"].get<int>() >
                                                sequence + 10;
                                       }),
                               mark));
    const std::vector<Received> messages = reader.Messages();
    for (std::size_t i = online_from; i < messages.size(); ++i) {
      EXPECT_FALSE(State(name, "offline")(messages[i])) << name;
      EXPECT_FALSE(State(name, "link-down")(messages[i])) << name;
    }
  }

  // Ends it as usual; each of the first `scales` that never came online
  // was told of: in the log, with the descriptors it lacked, or on its
  // topics.
  void ExpectCleanStop(const TestClient& reader, const std::string& served,
                       int scales) {
    const std::size_t mark = reader.Count();
    kill(gateway_->pid(), SIGTERM);
    const app::ProgramRun run = gateway_->Finish(60);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Too many open files"), std::string::npos)
        << run.err;
    EXPECT_TRUE(reader.WaitFor(State(served, "offline"), mark));
    const std::vector<Received> seen = reader.Messages();
    for (int i = 0; i < scales; ++i) {
      const std::string name = "sim-" + std::to_string(i);
      if (std::any_of(seen.begin(), seen.end(), State(name, "online"))) {
        continue;
      }
      const std::string line = "kolvar gateway: scale " + name + ": ";
      bool told = false;
      for (std::size_t at = run.err.find(line);
           at != std::string::npos && !told; at = run.err.find(line, at + 1)) {
        const std::size_t end = run.err.find('\n', at);
        told = run.err.substr(at, end - at).find("Too many open files") !=
               std::string::npos;
      }
      // Or it was still opening its link, as its state says.
      told = told ||
             std::any_of(seen.begin(), seen.end(), State(name, "link-down"));
      EXPECT_TRUE(told) << name << " never started, and neither its topics "
                        << "nor the log say why:\n"
                        << run.err;
    }
  }
};

TEST_F(GatewayOutOfDescriptors, AtStartTheScalesThatStartedStayServed) {
  WriteScales(40);
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/#");
  StartGatewayWithDescriptors(80);
  const auto [served, from] = FirstOnline(reader);
  ASSERT_FALSE(served.empty()) << "no scale came online; the broker logged:\n"
                               << broker_.Log();
  ExpectServed(reader, served, from);
  // Asking for more under the same limit changes nothing for it. (The
  // reload may be refused: scales still starting can take the descriptors
  // held back for reading the file.)
  WriteScales(60);
  kill(gateway_->pid(), SIGHUP);
  ExpectServed(reader, served, from);
  ExpectCleanStop(reader, served, 40);
}

TEST_F(GatewayOutOfDescriptors, OnAReloadTheOthersWaitAndStartLater) {
  WriteScales(3);
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/#");
  StartGateway();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(reader.WaitFor(State("sim-" + std::to_string(i), "online")));
  }
  const auto [served, from] = FirstOnline(reader);
  // Room for a few descriptors more, far from enough for 40 scales.
  rlimit limit{};
  ASSERT_EQ(prlimit(gateway_->pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
  const rlimit usual = limit;
  limit.rlim_cur = OpenDescriptors(gateway_->pid()) + 16;
  ASSERT_EQ(prlimit(gateway_->pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
  WriteScales(40);
  const std::size_t mark = reader.Count();
  kill(gateway_->pid(), SIGHUP);
  // The file is read with the descriptors held back for it.
  ASSERT_TRUE(reader.WaitFor(
      [](const Received& r) {
        for (int i = 3; i < 40; ++i) {
          if (r.topic == Topic("sim-" + std::to_string(i), "state")) {
            return true;
          }
        }
        return false;
      },
      mark))
      << "the reload was not taken";
  ExpectServed(reader, served, from);

  // With descriptors to spare, every scale that waited starts by itself.
  ASSERT_EQ(prlimit(gateway_->pid(), RLIMIT_NOFILE, &usual, nullptr), 0);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "sim-" + std::to_string(i);
    ASSERT_TRUE(reader.WaitFor(State(name, "online"), 0, 90))
        << name << " never started";
  }
  ExpectCleanStop(reader, served, 40);
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(GatewayDeployment, TwoGatewaysWithOneClientIdStopTakingTheSession) {
  WriteFile(ConfigPath(),
            BrokerTable() +
                "[scale.lane-1]\nlink = \"simulated\"\nrate = 10\n"
                "notify = \"every\"\n",
            0600);
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/lane-1/reading");
  StartGateway();
  const auto any = Reading("lane-1", [](const json&) { return true; });
  ASSERT_TRUE(reader.WaitFor(any));
  app::ChildProgram second({"gateway", ConfigPath()}, false);

  // The readings, from whichever gateway holds the session, are the clock.
  const auto takeovers = [&] {
    return Occurrences(broker_.Log(), "already connected");
  };
  for (int i = 0; i < 600 && takeovers() == 0; ++i) {
    reader.WaitFor(any, reader.Count());
  }
  ASSERT_GE(takeovers(), 1u) << broker_.Log();
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(reader.WaitFor(any, reader.Count())) << "no more readings";
  }
  // Each takes the session back once at once (a broker may close a young
  // connection for other reasons), then only every 30 s.
  EXPECT_LE(takeovers(), 3u) << broker_.Log();

  kill(gateway_->pid(), SIGTERM);
  kill(second.pid(), SIGTERM);
  const app::ProgramRun first_run = gateway_->Finish();
  const app::ProgramRun second_run = second.Finish();
  EXPECT_EQ(first_run.status, 0);
  EXPECT_EQ(second_run.status, 0);
  EXPECT_NE((first_run.err + second_run.err)
                .find("client id \"test-gateway-loop-1\"; another gateway or "
                      "program with the same client_id?"),
            std::string::npos)
      << first_run.err << second_run.err;
}

// Connections the gateway made at the broker, as its log counts them.
std::size_t GatewayConnections(const TestBroker& broker) {
  return Occurrences(broker.Log(), " as test-gateway-");
}

TEST_F(GatewayDeployment, TheScalesOfALoopShareOneBrokerConnection) {
  for (int i = 0; i < 6; ++i) AddScale("lane-" + std::to_string(i), i + 1);
  std::string text = BrokerTable() + "[gateway]\nloop_threads = 1\n";
  for (const auto& [name, s] : scales_) text += ScaleTable(name);
  WriteFile(ConfigPath(), text, 0600);
  TestClient op(broker_.port(), kOperator, "operator");
  op.Subscribe("kolvar/#");
  StartGateway();
  ExpectAllOnline(op);
  EXPECT_EQ(GatewayConnections(broker_), 1u) << broker_.Log();
  EXPECT_NE(broker_.Log().find(" as test-gateway-loop-1 "), std::string::npos)
      << broker_.Log();

  // Each command reaches its own scale, and only that one answers.
  for (const std::string name : {"lane-4", "lane-1"}) {
    const std::size_t mark = op.Count();
    const double shown = scales_.at(name).scale->Snapshot().weight;
    ASSERT_EQ(op.Publish(Topic(name, "command"), "weigh"), 0);
    const auto reply = op.WaitFor(
        [](const Received& r) {
          return r.topic.size() > 6 &&
                 r.topic.compare(r.topic.size() - 6, 6, "/reply") == 0;
        },
        mark);
    ASSERT_TRUE(reply) << name << " gave no answer";
    EXPECT_EQ(reply->topic, Topic(name, "reply"));
    const json j = Payload(*reply);
    ASSERT_TRUE(j["weight"].is_number()) << reply->payload;
    EXPECT_NEAR(j["weight"].get<double>(), shown, 0.006) << name;
  }
}

TEST_F(GatewayDeployment, ARemovedScaleLeavesTheSharedConnection) {
  AddScale("kept", 1);
  AddScale("gone", 2);
  const auto write = [&] {
    std::string text = BrokerTable() + "[gateway]\nloop_threads = 1\n";
    for (const auto& [name, s] : scales_) text += ScaleTable(name);
    WriteFile(ConfigPath(), text, 0600);
  };
  write();
  TestClient op(broker_.port(), kOperator, "operator");
  op.Subscribe("kolvar/#");
  StartGateway();
  ExpectAllOnline(op);

  scales_.erase("gone");
  write();
  std::size_t mark = op.Count();
  kill(gateway_->pid(), SIGHUP);
  ASSERT_TRUE(op.WaitFor(State("gone", "offline"), mark));

  // Its commands are no longer taken; the other scale's are. Two answers
  // of the other scale: by the second, an answer of the first would have
  // come.
  mark = op.Count();
  ASSERT_EQ(op.Publish(Topic("gone", "command"), "weigh"), 0);
  for (int i = 0; i < 2; ++i) {
    const std::size_t from = op.Count();
    ASSERT_EQ(op.Publish(Topic("kept", "command"), "weigh"), 0);
    ASSERT_TRUE(op.WaitFor(On(Topic("kept", "reply")), from));
  }
  const std::vector<Received> seen = op.Messages();
  for (std::size_t i = mark; i < seen.size(); ++i) {
    EXPECT_NE(seen[i].topic, Topic("gone", "reply")) << seen[i].payload;
  }
  for (const Received& r : seen) EXPECT_FALSE(State("kept", "offline")(r));
  // It left the connection, which stayed for the other scale.
  const std::string log = broker_.Log();
  EXPECT_NE(log.find("test-gateway-loop-1 kolvar/gone/command",
                     log.find("test-gateway-loop-1 1 kolvar/gone/command") + 1),
            std::string::npos)
      << log;
  EXPECT_EQ(GatewayConnections(broker_), 1u) << log;
}

TEST_F(GatewayDeployment, NewBrokerSettingsTakeANewConnectionAfterTheOld) {
  AddScale("lane-1", 1);
  AddScale("lane-2", 2);
  const auto write = [&](const std::string& broker_extra) {
    std::string text =
        BrokerTable() + broker_extra + "[gateway]\nloop_threads = 1\n";
    for (const auto& [name, s] : scales_) text += ScaleTable(name);
    WriteFile(ConfigPath(), text, 0600);
  };
  write("");
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/#");
  StartGateway();
  ExpectAllOnline(reader);

  write("keepalive = 45\n");
  const std::size_t mark = reader.Count();
  kill(gateway_->pid(), SIGHUP);
  for (const auto& [name, s] : scales_) {
    ASSERT_TRUE(reader.WaitFor(State(name, "offline"), mark)) << name;
  }
  ExpectAllOnline(reader, IndexOf(reader, State("lane-2", "offline")));
  // The old connection said it had gone before it ended, the new one that
  // it runs once it came.
  const std::string status = StatusOf(reader, "lane-1");
  ASSERT_TRUE(reader.WaitFor(Is(status, "offline"), mark));
  EXPECT_TRUE(reader.WaitFor(Is(status, "online"),
                             IndexOf(reader, Is(status, "offline"), mark)));
  // The old connection ended before the new one came: the broker never
  // handed the client id's session over.
  EXPECT_EQ(GatewayConnections(broker_), 2u) << broker_.Log();
  EXPECT_EQ(broker_.Log().find("already connected"), std::string::npos)
      << broker_.Log();
}

TEST_F(GatewayDeployment, AReloadToRefusedSettingsLeavesTheStatusOffline) {
  AddScale("lane-1", 1);
  const auto write = [&](const std::string& password) {
    std::string text = BrokerTable() + "[gateway]\nloop_threads = 1\n";
    text.replace(text.find("gateway-secret"), 14, password);
    text += ScaleTable("lane-1");
    WriteFile(ConfigPath(), text, 0600);
  };
  write("gateway-secret");
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/#");
  StartGateway();
  ExpectAllOnline(reader);
  const std::string status = StatusOf(reader, "lane-1");
  ASSERT_TRUE(reader.WaitFor(Is(status, "online")));

  // The broker refuses the new connection; killed then, the gateway
  // leaves no will behind, so the old connection must have said it.
  write("wrong-secret");
  const std::size_t mark = reader.Count();
  kill(gateway_->pid(), SIGHUP);
  EXPECT_TRUE(reader.WaitFor(Is(status, "offline"), mark)) << broker_.Log();
  kill(gateway_->pid(), SIGKILL);
  TestClient late(broker_.port(), kReader, "late-reader");
  late.Subscribe("kolvar/#");
  const auto retained = late.WaitFor(
      [&](const Received& r) { return r.topic == status && r.retained; });
  ASSERT_TRUE(retained);
  EXPECT_EQ(retained->payload, "offline");
}

// A simulated scale serves one connection at a time: an answer on a
// connection of its own tells that the gateway has let its link go.
bool AnswersOnceFreed(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool answered = false;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      write(s, "W\r", 2) == 2) {
    pollfd p{s, POLLIN, 0};
    char byte = 0;
    answered =
        poll(&p, 1, static_cast<int>(TestClient::kWaitSeconds * 1000)) == 1 &&
        read(s, &byte, 1) == 1;
  }
  close(s);
  return answered;
}

TEST_F(GatewayDeployment, AScaleRemovedWhileTheBrokerIsAwaySaysOfflineAfter) {
  AddScale("kept", 1);
  AddScale("gone", 2);
  const auto write_config = [&] {
    std::string text = BrokerTable() + "[gateway]\nloop_threads = 1\n";
    for (const auto& [name, s] : scales_) text += ScaleTable(name);
    WriteFile(ConfigPath(), text, 0600);
  };
  write_config();
  {
    TestClient reader(broker_.port(), kReader, "reader");
    reader.Subscribe("kolvar/#");
    StartGateway();
    ExpectAllOnline(reader);
  }
  // Out of the file, still running.
  const SimulatedScale gone = std::move(scales_.at("gone"));
  scales_.erase("gone");
  write_config();
  broker_.Stop();
  kill(gateway_->pid(), SIGHUP);
  ASSERT_TRUE(AnswersOnceFreed(gone.port->port()));

  // No will speaks for a scale: its offline state goes once the broker is
  // back (which lost every retained value meanwhile).
  broker_.Start();
  TestClient reader(broker_.port(), kReader, "reader-after");
  reader.Subscribe("kolvar/#");
  EXPECT_TRUE(reader.WaitFor(State("gone", "offline"))) << broker_.Log();
  EXPECT_TRUE(reader.WaitFor(State("kept", "online")));
}

// The gateway process runs on while the broker goes away and returns. The sequence number connects
// the two halves of the test: it has to continue past the last value seen before the restart.
TEST_F(GatewayDeployment, PublishesAgainAfterTheBrokerRestarts) {
  AddScale("lane-1", 3);
  WriteConfig();
  int last_sequence = 0;
  {
    // The block ends this client before the broker stops; the second half uses a fresh one.
    TestClient reader(broker_.port(), kReader, "reader");
    reader.Subscribe("kolvar/#");
    StartGateway();
    ExpectAllOnline(reader);
    const auto reading =
        reader.WaitFor(Reading("lane-1", [](const json&) { return true; }));
    ASSERT_TRUE(reading);
    last_sequence = Payload(*reading)["sequence"].get<int>();
  }
  broker_.Stop();
  broker_.Start();  // without persistence: the retained values are gone
  TestClient reader(broker_.port(), kReader, "reader-after");
  reader.Subscribe("kolvar/#");
  // With the retained values gone, an online state can only come from a gateway that has connected
  // again and published it anew.
  EXPECT_TRUE(reader.WaitFor(State("lane-1", "online")))
      << "the gateway did not come back; the broker logged:\n"
      << broker_.Log();
  // Any reading of a gateway that started over would count from the beginning; a higher number
  // shows that the scale's sequence went on.
  EXPECT_TRUE(reader.WaitFor(Reading("lane-1", [&](const json& j) {
    return j["sequence"].get<int>() > last_sequence;
  }))) << "no new reading after the restart";
}

// Reloads twice: first with one scale added, one changed and one left alone, then with a file that
// is refused. The sequence numbers of the scale called kept show that it ran through both.
TEST_F(GatewayDeployment, AReloadLeavesUnchangedScalesRunning) {
  AddScale("kept", 1);
  AddScale("changed", 2);
  WriteConfig();
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/#");
  StartGateway();
  ExpectAllOnline(reader);
  const auto before =
      reader.WaitFor(Reading("kept", [](const json&) { return true; }));
  ASSERT_TRUE(before);
  const int sequence_before = Payload(*before)["sequence"].get<int>();

  // Added before the file is written again, because its table needs the port of a running server.
  AddScale("added", 3);
  WriteConfig({{"changed", "mode = \"high\"\n"}});
  const std::size_t mark = reader.Count();
  // SIGHUP makes the gateway read its file again. The mark before it keeps states and readings
  // from before the reload out of the waits below.
  kill(gateway_->pid(), SIGHUP);
  EXPECT_TRUE(reader.WaitFor(State("added", "online"), mark));
  EXPECT_TRUE(reader.WaitFor(
      Reading("changed",
              [](const json& j) { return j["resolution"] == "high"; }),
      mark))
      << "the changed scale did not take its new mode";
  // Waiting for more than ten further readings gives a wrongly restarted scale time to show it, by
  // an offline state or by a sequence that falls back.
  EXPECT_TRUE(reader.WaitFor(Reading("kept",
                                     [&](const json& j) {
                                       return j["sequence"].get<int>() >
                                              sequence_before + 10;
                                     }),
                             mark));
  // The kept scale was never stopped: no offline state, and its readings
  // counted on from where they were.
  for (const Received& r : reader.Messages()) {
    // Goes through everything received since the start, so even a short offline would be found.
    EXPECT_FALSE(State("kept", "offline")(r));
    if (r.topic == Topic("kept", "reading")) {
      EXPECT_GE(Payload(r)["sequence"].get<int>(), 1);
    }
  }
  int previous = 0;
  for (const Received& r : reader.Messages()) {
    if (r.topic != Topic("kept", "reading")) continue;
    const int sequence = Payload(r)["sequence"].get<int>();
    // The numbers must rise strictly. A scale that was closed and opened again would begin its
    // count anew and fall below previous. The client subscribed once, before the gateway started,
    // so no retained copy can repeat an older number.
    EXPECT_GT(sequence, previous) << "the kept scale started again";
    previous = sequence;
  }

  // A configuration that does not parse changes nothing.
  WriteFile(ConfigPath(), BrokerTable() + "\n[scale.broken]\nlink = 3\n", 0600);
  const std::size_t mark2 = reader.Count();
  kill(gateway_->pid(), SIGHUP);
  // The refused file does not list kept at all. Readings beyond previous + 10 therefore show that
  // the former configuration is still in force, not just that the process is alive.
  EXPECT_TRUE(reader.WaitFor(Reading("kept",
                                     [&](const json& j) {
                                       return j["sequence"].get<int>() >
                                              previous + 10;
                                     }),
                             mark2));
  // The refusal is written to standard error, which the test gets from Finish, so the gateway is
  // stopped first and the text searched afterwards.
  kill(gateway_->pid(), SIGTERM);
  const app::ProgramRun run = gateway_->Finish();
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("reload refused"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("gateway.toml:8: scale \"broken\": link must be a "
                         "text"),
            std::string::npos)
      << run.err;
  for (const Received& r : reader.Messages()) {
    // No part of a refused file may take effect, so this scale must not have shown any state.
    EXPECT_NE(r.topic, Topic("broken", "state"));
  }
}

// Takes the scale's server away and brings it back, with the gateway running and its configuration
// unchanged. The table sets no reconnect, so this relies on reconnecting being the default.
TEST_F(GatewayDeployment, OpensAScalesLinkAgainAfterItWasLost) {
  AddScale("lane-1", 4);
  WriteConfig();
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/#");
  StartGateway();
  ExpectAllOnline(reader);

  SimulatedScale& s = scales_.at("lane-1");
  // Kept before the stop, because the configuration names this number and the gateway will try
  // that same port again.
  const uint16_t port = s.port->port();
  std::size_t mark = reader.Count();
  s.port->Stop();
  EXPECT_TRUE(reader.WaitFor(State("lane-1", "link-down"), mark));
  // A lost link has to appear as an event too, besides the change of state.
  const auto closed = reader.WaitFor(On(Topic("lane-1", "event")), mark);
  ASSERT_TRUE(closed);

  // A new mark, so that the online state from the start of the test cannot pass for the new one.
  mark = reader.Count();
  // A new server on the old port with the same scale behind it: to the gateway, the device has
  // come back where it was.
  s.port = std::make_unique<sim::TcpServer>(*s.scale, port);
  s.port->Start();
  EXPECT_TRUE(reader.WaitFor(State("lane-1", "online"), mark));
  EXPECT_TRUE(reader.WaitFor(
      Reading("lane-1", [](const json&) { return true; }), mark));
}

// A loopback port nothing listens on, for a scale the gateway listens for.
uint16_t FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  close(s);
  return ntohs(a.sin_port);
}

TEST_F(GatewayDeployment, EachLoopConnectionHasAStatusOfItsOwn) {
  AddScale("lane-1", 1);
  AddScale("lane-2", 2);
  const std::string dock = "\n[scale.dock]\nlink = \"tcp-server\"\nport = " +
                           std::to_string(FreePort()) + "\n";
  const auto write = [&](const std::string& more) {
    std::string text = BrokerTable() + "[gateway]\nloop_threads = 2\n";
    for (const auto& [name, s] : scales_) text += ScaleTable(name);
    WriteFile(ConfigPath(), text + more, 0600);
  };
  write(dock);
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/#");
  StartGateway();
  ExpectAllOnline(reader);
  // One status a connection: a loop that is down says so for its own
  // scales, whatever the others say.
  const std::string one = StatusOf(reader, "lane-1");
  const std::string two = StatusOf(reader, "lane-2");
  const std::string own = StatusOf(reader, "dock");
  EXPECT_NE(one, two);
  EXPECT_EQ(own, "kolvar/.gateways/test-gateway/scale-dock");
  for (const std::string& status : {one, two, own}) {
    EXPECT_TRUE(reader.WaitFor(Is(status, "online"))) << status;
  }

  // The scale on a loop of its own goes, and its connection with it.
  write("");
  const std::size_t mark = reader.Count();
  kill(gateway_->pid(), SIGHUP);
  EXPECT_TRUE(reader.WaitFor(State("dock", "offline"), mark));
  EXPECT_TRUE(reader.WaitFor(Is(own, "offline"), mark)) << broker_.Log();
  const std::vector<Received> seen = reader.Messages();
  for (std::size_t i = mark; i < seen.size(); ++i) {
    EXPECT_FALSE(Is(one, "offline")(seen[i]));
    EXPECT_FALSE(Is(two, "offline")(seen[i]));
  }
}

// The same fixture with TLS on: BrokerTable then writes the TLS port and the broker's CA file into
// the configuration.
class GatewayOverTls : public GatewayDeployment {
 protected:
  GatewayOverTls() : GatewayDeployment(true) {}
};

TEST_F(GatewayOverTls, PublishesThroughATlsListener) {
  AddScale("lane-1", 2);
  WriteConfig();
  TestClient reader(broker_.port(), kReader, "reader");
  reader.Subscribe("kolvar/#");
  StartGateway();
  ExpectAllOnline(reader);
  EXPECT_TRUE(reader.WaitFor(Reading(
      "lane-1", [](const json& j) { return j["weight"].is_number(); })));
  kill(gateway_->pid(), SIGTERM);
  const app::ProgramRun run = gateway_->Finish();
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("connected to the broker at 127.0.0.1:" +
                         std::to_string(broker_.tls_port())),
            std::string::npos)
      << run.err;
}

// Needs neither broker nor scale, since the program must end before it uses them. The
// configuration is complete apart from its mode of 0644, so the exit status 2 and the advice come
// from the permissions.
TEST(GatewayProgram, RefusesAPasswordThatOthersCanRead) {
  const TempDir dir;
  const std::string path = dir.path() + "/open.toml";
  WriteFile(path,
            "[broker]\nusername = \"gateway\"\npassword = \"gateway-secret\"\n"
            "[scale.a]\nlink = \"tcp-server\"\nport = 10001\n",
            0644);
  app::ChildProgram gateway({"gateway", path}, false);
  const app::ProgramRun run = gateway.Finish();
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("chmod 600 " + path), std::string::npos) << run.err;
}

TEST(GatewayProgram, NamesTheFileLineAndScaleOfAnError) {
  const TempDir dir;
  const std::string path = dir.path() + "/bad.toml";
  WriteFile(path, "[scale.a]\nlink = \"tcp-client\"\nhost = \"x\"\nport = 0\n",
            0644);
  app::ChildProgram gateway({"gateway", path}, false);
  const app::ProgramRun run = gateway.Finish();
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(path + ":4: scale \"a\": port must be"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace kolvar::gateway::testing
