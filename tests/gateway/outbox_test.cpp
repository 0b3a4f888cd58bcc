/*
 * Checks in what order the outbox gives up its messages, what it discards, and how long the
 * backoff waits between tries. State and reading each have one slot where a newer message replaces
 * the older, while queued messages keep their order. The size given to the box limits the queue
 * alone, and only while it is not connected.
 */
#include "gateway/outbox.h"

#include <gtest/gtest.h>

#include <vector>

#include "gateway/backoff.h"

namespace kolvar::gateway {
namespace {

OutMessage M(const std::string& topic, const std::string& payload) {
  return OutMessage{topic, payload, 1, false, ""};
}

// Empties the box through Take, which returns no value when nothing is left.
std::vector<std::string> Drain(Outbox& box) {
  std::vector<std::string> taken;
  while (auto m = box.Take()) taken.push_back(m->topic + "=" + m->payload);
  return taken;
}

TEST(Outbox, StateFirstThenTheQueueThenTheLatestReading) {
  Outbox box(8);
  box.SetReading(M("reading", "1"));
  box.Queue(M("event", "a"));
  box.SetReading(M("reading", "2"));
  box.SetState(M("state", "link-down"));
  box.Queue(M("reply", "b"));
  box.SetState(M("state", "online"));
  EXPECT_EQ(Drain(box), (std::vector<std::string>{"state=online", "event=a",
                                                  "reply=b", "reading=2"}));
  EXPECT_TRUE(box.empty());
  EXPECT_EQ(box.dropped(), 0u);
}

TEST(Outbox, WhileTheBrokerIsAwayAFullQueueDropsItsOldest) {
  // A new box counts as disconnected, so the limit of 2 applies at once: "3" pushes out "1" and
  // "4" pushes out "2".
  Outbox box(2);
  for (const char* p : {"1", "2", "3", "4"}) box.Queue(M("event", p));
  EXPECT_EQ(box.dropped(), 2u);
  EXPECT_EQ(Drain(box), (std::vector<std::string>{"event=3", "event=4"}));
  // A thousand readings while the broker is away still wait as one.
  for (int i = 0; i < 1000; ++i)
    box.SetReading(M("reading", std::to_string(i)));
  EXPECT_EQ(Drain(box), (std::vector<std::string>{"reading=999"}));
}

TEST(Outbox, WhileTheBrokerIsConnectedNothingIsDropped) {
  Outbox box(2);
  box.SetConnected(true);
  for (const char* p : {"1", "2", "3", "4"}) box.Queue(M("reply", p));
  EXPECT_EQ(box.dropped(), 0u);
  ASSERT_EQ(box.Take()->payload, "1");
  // Losing the broker keeps the newest that fit.
  box.SetConnected(false);
  // Taking "1" left three messages for two places, so disconnecting trims the queue at once and
  // drops "2".
  EXPECT_EQ(box.dropped(), 1u);
  EXPECT_EQ(Drain(box), (std::vector<std::string>{"reply=3", "reply=4"}));
}

TEST(Backoff, DoublesFromOneSecondToThirty) {
  Backoff b;
  std::vector<double> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(b.Next());
  // Doubling 16 would give 32, so the cap of 30 takes over and holds until Reset.
  EXPECT_EQ(waits, (std::vector<double>{1, 2, 4, 8, 16, 30, 30, 30}));
  b.Reset();
  EXPECT_EQ(b.Next(), 1);
}

}  // namespace
}  // namespace kolvar::gateway
