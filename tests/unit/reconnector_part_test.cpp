// The reconnector on its own: a timer that the test fires, a link whose
// opening is scripted, and an owner that records what it is asked.
#include <gtest/gtest.h>

#include <deque>

#include "links/reconnector.h"

namespace kolvar {
namespace {

// SetOnTimer drops the callback, so enabling this timer fires nothing. The tests call OnTimer on
// the reconnector themselves and read enabled and interval to see what it asked for.
struct ManualTimer final : UpdateTimer {
  bool Enabled() const override { return enabled; }
  void SetEnabled(bool on) override { enabled = on; }
  int32_t Interval() const override { return interval; }
  void SetInterval(int32_t ms) override { interval = ms; }
  void SetOnTimer(std::function<void()>) override {}
  bool enabled = false;
  int32_t interval = 0;
};

struct ScriptedLink final : Link {
  std::string Discard() override { return {}; }
  bool Send(const std::string&) override { return true; }
  int32_t BytesWaiting() override { return 0; }
  void Take(std::size_t, std::string&) override {}
  bool Open(LinkOpening&) override { return true; }
  void Close() override { ++closings; }
  Progress Begin(LinkOpening&) override { return Next(); }
  Progress Check(LinkOpening&) override { return Next(); }
  int32_t CheckIntervalMs() const override { return 100; }
  // Begin and Check draw from the same queue, so a script lists its results in call order across
  // both. An empty queue gives kFailed, which lets a test leave steps unset to make every attempt
  // fail at once. The front is copied first because pop_front destroys it.
  Progress Next() {
    const Progress p = steps.empty() ? Progress::kFailed : steps.front();
    if (!steps.empty()) steps.pop_front();
    return p;
  }
  std::deque<Progress> steps;
  // Counts calls to Close whether or not a connection was open, so a needless close shows up too.
  int closings = 0;
};

// The waits return at once without testing their condition, and reported failures are dropped; the
// tests judge by phase, timer and the owner's record instead.
struct NoOpening final : LinkOpening {
  void WaitSeconds(float) override {}
  void WaitSecondsUntil(float, const std::function<bool()>&) override {}
  float ConnectTimeout() const override { return 0; }
  bool Aborted() const override { return false; }
  void ForgetAbort() override {}
  bool FailureTold() const override { return false; }
  void Failed(Failure::Stage, int32_t, std::string) override {}
  void Failed(Failure::Stage, const std::exception&) override {}
};

// Keeps the requests in the order they came. By default reconnecting is wanted but a probe gets no
// answer, so a test that needs a successful reconnection must set answers.
struct Owner final : ReconnectorOwner {
  bool ReconnectWanted() const override { return wanted; }
  Link* BeginAttempt() override {
    said.push_back("begin");
    return &link;
  }
  LinkOpening& Opening() override { return opening; }
  bool Probe() override {
    said.push_back("probe");
    return answers;
  }
  bool LinkUp() const override { return false; }
  void ProbeFailed() override { said.push_back("probe failed"); }
  void WaitingToReconnect() override { said.push_back("waiting"); }
  void Reconnected() override { said.push_back("reconnected"); }
  void StoppedReconnecting() override { said.push_back("stopped"); }
  bool wanted = true;
  bool answers = false;
  ScriptedLink link;
  NoOpening opening;
  std::vector<std::string> said;
};

TEST(ReconnectorPart, ThePausesDoubleAfterEachFailedAttemptUpTo30Seconds) {
  Owner owner;
  ManualTimer timer;
  Reconnector r(owner, timer);
  r.Start(&owner.link);
  std::vector<int32_t> pauses;
  for (int attempt = 0; attempt < 7; ++attempt) {
    ASSERT_EQ(r.phase(), Reconnector::Phase::kWaiting);
    ASSERT_TRUE(timer.enabled);
    pauses.push_back(timer.interval);
    r.OnTimer();  // the link fails to open at once
  }
  // Each pause is read before the attempt that ends it, so the first is the one Start set.
  // Doubling 16000 would give 32000, hence the cap at 30000, where the seventh pause stays.
  EXPECT_EQ(pauses, (std::vector<int32_t>{1000, 2000, 4000, 8000, 16000, 30000,
                                          30000}));
  EXPECT_EQ(owner.link.closings, 7);
  // Without the reset the next failure would ask for 30000 again.
  r.ResetPause();
  r.AttemptFailed();
  EXPECT_EQ(timer.interval, 1000);
}

TEST(ReconnectorPart, AnAttemptUnderWayIsCheckedThenProbed) {
  using P = Link::Progress;
  Owner owner;
  owner.answers = true;
  // Begin takes the first step and the two checks take the others, so the third firing of the
  // timer finds the link open.
  owner.link.steps = {P::kUnderway, P::kUnderway, P::kOpen};
  ManualTimer timer;
  Reconnector r(owner, timer);
  r.Start(&owner.link);
  r.OnTimer();
  EXPECT_EQ(r.phase(), Reconnector::Phase::kConnecting);
  EXPECT_EQ(timer.interval, 100);
  r.OnTimer();
  r.OnTimer();
  EXPECT_EQ(r.phase(), Reconnector::Phase::kIdle);
  // The timer fired three times, yet "begin" appears once: the later firings check the same
  // attempt and start no new one.
  EXPECT_EQ(owner.said, (std::vector<std::string>{"waiting", "begin", "probe",
                                                  "reconnected"}));
  EXPECT_EQ(owner.link.closings, 0);
}

TEST(ReconnectorPart, StoppingClosesOnlyAConnectionStillUnderWay) {
  using P = Link::Progress;
  Owner owner;
  // One step is enough, because the first Start is stopped before the timer fires and so takes
  // nothing from the script.
  owner.link.steps = {P::kUnderway};
  ManualTimer timer;
  Reconnector r(owner, timer);
  r.Start(&owner.link);
  r.Stop();  // waiting: nothing is open
  EXPECT_EQ(owner.link.closings, 0);
  EXPECT_FALSE(timer.enabled);
  r.Start(&owner.link);
  r.OnTimer();
  r.Stop();
  EXPECT_EQ(owner.link.closings, 1);
  EXPECT_FALSE(r.Active());
}

TEST(ReconnectorPart, AnUnwantedProbeEndsTheAttemptsAndClosesTheLink) {
  Owner owner;
  owner.link.steps = {Link::Progress::kOpen};
  ManualTimer timer;
  Reconnector r(owner, timer);
  r.Start(&owner.link);
  // Withdrawn after Start, while the reconnector is waiting. The link then opens on Begin and
  // answers is still false, so an open link is left to be closed.
  owner.wanted = false;
  r.OnTimer();
  EXPECT_FALSE(r.Active());
  EXPECT_EQ(owner.link.closings, 1);
  EXPECT_EQ(owner.said.back(), "stopped");
}

}  // namespace
}  // namespace kolvar
