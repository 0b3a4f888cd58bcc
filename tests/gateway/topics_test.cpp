/*
 * Checks how a scale's MQTT-style topic names are built and which names are accepted.
 * ScaleTopics::For joins prefix, scale name and a last level into six topics, and IsReplyTopic
 * judges a topic against the reply one. The two Problem functions return a text that is empty for
 * good input, so the tests look only at whether it is empty, not at its wording.
 */
#include "gateway/topics.h"

#include <gtest/gtest.h>

#include "gateway/gateway_config.h"

namespace kolvar::gateway {
namespace {

TEST(ScaleTopics, LieUnderThePrefixAndTheName) {
  const ScaleTopics t = ScaleTopics::For("site/7", "lane-1");
  EXPECT_EQ(t.reading, "site/7/lane-1/reading");
  EXPECT_EQ(t.state, "site/7/lane-1/state");
  EXPECT_EQ(t.event, "site/7/lane-1/event");
  EXPECT_EQ(t.command, "site/7/lane-1/command");
  EXPECT_EQ(t.reply, "site/7/lane-1/reply");
  EXPECT_EQ(t.gateway, "site/7/lane-1/gateway");
  // A level no scale's name can be: scale names hold no '.'.
  EXPECT_EQ(GatewayStatusName("gw-1", "loop-2"), "gw-1/loop-2");
  EXPECT_EQ(GatewayStatusTopic("site/7", "gw-1/loop-2"),
            "site/7/.gateways/gw-1/loop-2");
}

// Sharing the leading text is not enough: "kolvar/a/replyx" is refused, since a '/' and a
// non-empty, wildcard-free rest must follow the reply topic.
TEST(ScaleTopics, AnswersGoOnlyToTheReplyTopicOrBelowIt) {
  const ScaleTopics t = ScaleTopics::For("kolvar", "a");
  const struct {
    const char* topic;
    bool ok;
  } cases[] = {
      {"kolvar/a/reply", true},     {"kolvar/a/reply/op-7", true},
      {"kolvar/a/reply/x/y", true}, {"kolvar/a/replyx", false},
      {"kolvar/a/reply/", false},   {"kolvar/a/reading", false},
      {"kolvar/b/reply", false},    {"kolvar/a/reply/+", false},
      {"kolvar/a/reply/#", false},  {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t.IsReplyTopic(c.topic), c.ok) << c.topic;
}

TEST(TopicNames, PrefixesAndNamesHoldNoWildcards) {
  for (const char* ok : {"kolvar", "site/7/scales", "a.b-c_d"}) {
    EXPECT_EQ(TopicPrefixProblem(ok), "") << ok;
  }
  for (const char* bad :
       {"", "/kolvar", "kolvar/", "a//b", "a/+/b", "a#", "$SYS", "a b"}) {
    EXPECT_NE(TopicPrefixProblem(bad), "") << bad;
  }
  for (const char* ok : {"lane-1", "A_2", "x"}) {
    EXPECT_EQ(ScaleNameProblem(ok), "") << ok;
  }
  for (const char* bad : {"", "lane 1", "a/b", "a+", "#", "é"}) {
    EXPECT_NE(ScaleNameProblem(bad), "") << bad;
  }
  // The letter itself is allowed, so here the length alone causes the refusal.
  EXPECT_NE(ScaleNameProblem(std::string(65, 'a')), "");
}

}  // namespace
}  // namespace kolvar::gateway
