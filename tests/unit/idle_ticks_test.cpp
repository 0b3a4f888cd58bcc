// An idle update loop lets the host sleep: the control's ticks that would
// only re-arm timWtLoop start no timer of the loop, while Enabled, Interval
// and the beat of later polls stay as if each tick had run.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "platform/common/loop_timer.h"
#include "support/fake_host.h"
#include "support/open_close.h"

namespace kolvar {
namespace {

using testing::FakeHost;
using testing::ScriptedScale;
using testing::StatusReply;
using testing::WeightReply;

// The fake host, with the update timer the POSIX, Windows and Qt hosts use,
// on one-shot timers run by the fake clock; counts the host's wake-ups.
class LoopTimerHost : public FakeHost, public TimerQueue {
 public:
  std::unique_ptr<UpdateTimer> CreateUpdateTimer() override {
    auto t = std::make_unique<LoopUpdateTimer>(*this);
    update_timer = t.get();  // the last made is timWtLoop
    return t;
  }
  TimerId StartTimer(double seconds, std::function<void()> handler) override {
    const TimerId id = ++last_id_;
    live_.insert(id);
    After(seconds, [this, id, handler = std::move(handler)] {
      if (live_.erase(id) == 0) return;
      ++wake_ups;
      handler();
    });
    return id;
  }
  void CancelTimer(TimerId id) override { live_.erase(id); }
  double SteadySeconds() override { return Now(); }

  UpdateTimer* update_timer = nullptr;
  int wake_ups = 0;

 private:
  TimerId last_id_ = 0;
  std::set<TimerId> live_;
};

class IdleTicks : public ::testing::Test {
 protected:
  IdleTicks() : k(host) {
    k.InitProperties();
    scale.replies = {{'S', StatusReply("00")},
                     {'W', WeightReply("   12.34 lb", "00")}};
    scale.Attach(host, *host.serial);
    host.serial->on_output =
        [this, inner = host.serial->on_output](const std::string& command) {
          sent_at[command.front()].push_back(host.Now());
          inner(command);
        };
  }
  LoopTimerHost host;
  Kolvar k;
  ScriptedScale scale;
  std::map<char, std::vector<double>> sent_at;
};

struct IdleCase {
  const char* what;
  int32_t op_mode;
  int32_t sync_rate;
  bool close_link;
  int32_t interval;  // as the ticks leave it
};

TEST_F(IdleTicks, AnIdleLoopWakesTheHostAtMostOnceASecond) {
  const IdleCase cases[] = {
      {"async, Fastest, link open", kvAsync, kvSyncFastest, false, 25},
      {"async, 10 per sec., link open", kvAsync, kvSync10PerSec, false, 100},
      {"mode 4, rate 11, link open", 4, 11, false, 250},
      {"async, Fastest, link closed", kvAsync, kvSyncFastest, true, 25},
  };
  for (const IdleCase& c : cases) {
    SCOPED_TRACE(c.what);
    LoopTimerHost host;
    Kolvar k(host);
    k.InitProperties();
    ScriptedScale scale;
    scale.replies = {{'S', StatusReply("00")}};
    scale.Attach(host, *host.serial);
    k.SetOpMode(c.op_mode);
    k.SetSyncRate(c.sync_rate);
    ASSERT_EQ(testing::OpenLink(k), 1);
    if (c.close_link) {
      testing::CloseLink(k);
      // A command on the closed link restarts the timer, as in every mode.
      EXPECT_FALSE(k.ZeroScale());
    }
    host.RunFor(0.5);
    const int before = host.wake_ups;
    host.RunFor(10.0);
    EXPECT_LE(host.wake_ups - before, 10);
    EXPECT_TRUE(host.update_timer->Enabled());
    EXPECT_EQ(host.update_timer->Interval(), c.interval);
  }
}

// Set in design mode, a synchronous mode touches no timer: the first poll
// comes on the beat of the ticks slept through.
TEST_F(IdleTicks, PollingStartsOnTheBeatOfTheTicksSleptThrough) {
  k.SetSyncRate(kvSync1PerSec);
  ASSERT_EQ(testing::OpenLink(k), 1);
  const double opened = host.Now();
  host.RunFor(2.5);
  EXPECT_EQ(host.update_timer->Interval(), 1000);
  host.user_mode = false;
  k.SetOpMode(kvSyncStdReso);
  host.RunFor(1.0);
  ASSERT_EQ(sent_at['W'].size(), 1u);
  EXPECT_NEAR(sent_at['W'][0] - opened, 3.0, 0.01);
}

// The pause running when the rate changes keeps its length; the tick that
// ends it sets the new one.
TEST_F(IdleTicks, ARateChangedWhileIdleTakesEffectAtTheNextBeat) {
  k.SetSyncRate(kvSync1PerSec);
  ASSERT_EQ(testing::OpenLink(k), 1);
  const double opened = host.Now();
  host.RunFor(2.5);
  k.SetSyncRate(kvSync10PerSec);
  host.RunFor(3.0 - (host.Now() - opened) - 0.05);
  EXPECT_EQ(host.update_timer->Interval(), 1000);
  host.RunFor(0.1);
  EXPECT_EQ(host.update_timer->Interval(), 100);
  EXPECT_TRUE(host.update_timer->Enabled());
  const int before = host.wake_ups;
  host.RunFor(5.0);
  EXPECT_LE(host.wake_ups - before, 5);
  EXPECT_TRUE(sent_at['W'].empty());
}

}  // namespace
}  // namespace kolvar
