/*
 * Checks how SessionMembers shares one session among several members, each with an outbox and
 * topics of its own. Messages coming in go through Route to the member that subscribed to the
 * topic. Messages going out wait in a member's Outbox until Ready gives that member a turn, and
 * Take then hands them out one at a time. The members hold bare pointers to the outboxes, so each
 * test declares its outboxes before the SessionMembers.
 */
#include "gateway/session_members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolvar::gateway {
namespace {

OutMessage M(const std::string& topic, const std::string& payload) {
  return OutMessage{topic, payload, 1, false, ""};
}

SessionMember Member(Outbox& box, std::vector<std::string> topics,
                     std::vector<std::string>* heard = nullptr) {
  SessionMember m;
  m.outbox = &box;
  m.subscriptions = std::move(topics);
  if (heard != nullptr) {
    // Without a heard list on_message stays empty, so only members built with one may have a
    // message delivered to them.
    m.on_message = [heard](const IncomingMessage& in) {
      heard->push_back(in.payload);
    };
  }
  return m;
}

std::vector<std::string> TakeAll(SessionMembers& members) {
  std::vector<std::string> taken;
  OutMessage m;
  SessionMembers::Id from = 0;
  while (members.Take(m, from)) taken.push_back(m.topic + "=" + m.payload);
  return taken;
}

TEST(SessionMembers, AMessageGoesToTheMemberWhoseTopicItIs) {
  Outbox a_box(64), b_box(64);
  std::vector<std::string> a_heard, b_heard;
  SessionMembers members;
  const auto a = members.Add(Member(a_box, {"k/a/command"}, &a_heard));
  members.Add(Member(b_box, {"k/b/command"}, &b_heard));
  // The topic doubles as the payload, so the heard lists show what was routed where. Nobody
  // subscribed to k/c/command, so it must appear in neither list.
  for (const char* topic : {"k/b/command", "k/a/command", "k/c/command"}) {
    if (SessionMembers::Entry* e = members.Route(topic)) {
      e->member.on_message(IncomingMessage{topic, topic, {}, ""});
    }
  }
  EXPECT_EQ(a_heard, (std::vector<std::string>{"k/a/command"}));
  EXPECT_EQ(b_heard, (std::vector<std::string>{"k/b/command"}));

  // A member that left takes nothing more; the others still do.
  members.Remove(a);
  EXPECT_EQ(members.Route("k/a/command"), nullptr);
  ASSERT_NE(members.Route("k/b/command"), nullptr);
  EXPECT_EQ(members.size(), 1u);
}

TEST(SessionMembers, AFullQueueDoesNotHoldAnothersReadingBack) {
  Outbox busy(64), quiet(64), late(64);
  busy.SetConnected(true);
  SessionMembers members;
  const auto b = members.Add(Member(busy, {}));
  const auto q = members.Add(Member(quiet, {}));
  const auto l = members.Add(Member(late, {}));
  for (int i = 0; i < 64; ++i) busy.Queue(M("busy/event", std::to_string(i)));
  members.Ready(b);
  quiet.SetReading(M("quiet/reading", "1"));
  members.Ready(q);
  late.SetState(M("late/state", "online"));
  late.SetReading(M("late/reading", "2"));
  members.Ready(l);
  const std::vector<std::string> taken = TakeAll(members);
  // One message a turn: the others' go between the busy scale's first ones.
  ASSERT_EQ(taken.size(), 67u);
  EXPECT_EQ(std::vector<std::string>(taken.begin(), taken.begin() + 5),
            (std::vector<std::string>{"busy/event=0", "quiet/reading=1",
                                      "late/state=online", "busy/event=1",
                                      "late/reading=2"}));
  // And the busy one loses nothing, in order.
  for (int i = 2; i < 64; ++i) {
    // The first five messages hold busy events 0 and 1 and the three from the others, so event i
    // sits at i + 3: event 2 at index 5, event 63 at index 66.
    EXPECT_EQ(taken[static_cast<std::size_t>(i) + 3],
              "busy/event=" + std::to_string(i));
  }
  EXPECT_TRUE(members.idle());
}

TEST(SessionMembers, AMemberThatLeftIsSkippedInItsTurn) {
  Outbox gone(64), kept(64);
  SessionMembers members;
  const auto g = members.Add(Member(gone, {}));
  const auto k = members.Add(Member(kept, {}));
  gone.SetState(M("gone/state", "offline"));
  members.Ready(g);
  kept.SetState(M("kept/state", "online"));
  members.Ready(k);
  // Ready twice is one turn.
  members.Ready(k);
  // The member leaves with its turn still ahead of the other's and its message still in the
  // outbox.
  members.Remove(g);
  EXPECT_EQ(TakeAll(members), (std::vector<std::string>{"kept/state=online"}));
}

}  // namespace
}  // namespace kolvar::gateway
