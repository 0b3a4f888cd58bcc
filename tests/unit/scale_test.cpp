// The idiomatic layer: results with reasons, readings, events.
#include "kolvar/scale.h"

#include <gtest/gtest.h>

#include "support/rig.h"

namespace kolvar {
namespace {

using testing::FakeHost;
using testing::ScriptedScale;
using testing::StatusReply;
using testing::WeightReply;

// Members are built in the order they are declared, so host must stay above scale, which takes it
// in its constructor. The script is keyed by request letter: W, H and M answer the three
// resolutions, S a status request and Z a zero request. It is attached to both the serial port and
// the socket, so a test may choose either link.
struct ScaleOnFakeHost : ::testing::Test {
  ScaleOnFakeHost() : scale(host) {
    host.SetClock(36000.0);
    scripted.replies = {{'S', StatusReply("00")},
                        {'Z', StatusReply("20")},
                        {'W', WeightReply("   12.34 lb", "1@4")},
                        {'H', WeightReply("  12.345 lb", "00")},
                        {'M', WeightReply(" 1234.5 MM", "00")}};
    scripted.Attach(host, *host.serial);
    scripted.Attach(host, *host.socket);
  }
  FakeHost host;
  Scale scale;
  ScriptedScale scripted;
};

TEST_F(ScaleOnFakeHost, WeighsAtEachResolutionWithTheStatusOfTheReply) {
  scale.UseSerial(1);
  ASSERT_TRUE(scale.Open());
  EXPECT_TRUE(scale.IsOpen());

  const Result<Reading> standard = scale.Weigh();
  // The text after the assertion is evaluated only when it fails, so failure() is not called on a
  // successful result.
  ASSERT_TRUE(standard) << standard.failure().reason;
  EXPECT_FLOAT_EQ(standard->value, 12.34f);
  EXPECT_EQ(standard->units, kvPounds);
  EXPECT_EQ(standard->text, "   12.34 lb");
  EXPECT_EQ(standard->resolution, Resolution::kStandard);
  // The scripted status 1@4 came with the weight itself; these three flags differ from the plain
  // 00 that a separate status request would get.
  EXPECT_TRUE(standard->status.in_motion);
  EXPECT_TRUE(standard->status.has_third_byte);
  EXPECT_TRUE(standard->status.net);
  EXPECT_TRUE(standard->IsWeight());
  EXPECT_NE(standard->time.time_since_epoch().count(), 0);

  // These results are dereferenced unchecked, relying on the scripted H and M replies to succeed.
  EXPECT_EQ(scale.Weigh(Resolution::kHigh)->resolution, Resolution::kHigh);
  EXPECT_EQ(scale.Weigh(Resolution::kMetrology)->units, kvMetro);
  // Outside a request the resolution is the update loop's.
  EXPECT_EQ(scale.LastReading().resolution, Resolution::kStandard);

  const Result<Status> zeroed = scale.Zero();
  ASSERT_TRUE(zeroed);
  // The Z reply carries status 20, and the at-zero flag comes from that reply, with no further
  // status request scripted for it.
  EXPECT_TRUE(zeroed->at_zero);
  scale.Close();
  EXPECT_FALSE(scale.IsOpen());
}

TEST_F(ScaleOnFakeHost, AFailedOpeningSaysWhy) {
  host.serial->refuse_open = true;
  scale.UseSerial(3);
  const Result<> opened = scale.Open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.failure().number, error_number::kPortUnavailable);
  EXPECT_EQ(opened.failure().reason, "The device is not available");
  EXPECT_EQ(opened.failure().stage, Failure::Stage::kLocal);

  // Now the port opens but the scale stays silent, so the failure moves from the local stage to
  // the probe: Open succeeds only once a status request has been answered.
  host.serial->refuse_open = false;
  scripted.silent = true;
  const Result<> unanswered = scale.Open();
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.failure().number, kEventReplyTimeout);
  EXPECT_EQ(unanswered.failure().stage, Failure::Stage::kProbe);
  EXPECT_NE(unanswered.failure().reason.find("did not answer a status request"),
            std::string::npos)
      << unanswered.failure().reason;

  scripted.silent = false;
  // The same scale opens after two failures without being set up again, and success clears the
  // reason the last failure left behind.
  ASSERT_TRUE(scale.Open());
  EXPECT_TRUE(scale.LinkError().reason.empty());
}

TEST_F(ScaleOnFakeHost, ARefusedTcpConnectionGivesTheSocketError) {
  // 10061 is the Winsock code for a refused connection. It must come out as the library's own
  // error number, with the link stage rather than the local or probe one.
  host.socket->connect_error = 10061;
  scale.UseTcpClient("192.0.2.7", 10001);
  const Result<> opened = scale.Open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.failure().number, error_number::kConnectionRefused);
  EXPECT_EQ(opened.failure().stage, Failure::Stage::kLink);
}

TEST_F(ScaleOnFakeHost, FailedRequestsSayWhy) {
  scale.UseSerial(1);
  ASSERT_TRUE(scale.Open());
  struct Case {
    const char* name;
    std::string reply;
    bool silent;
    int32_t number;
    std::string words;
  };
  // The silent case carries number 4, while the other two have 0 because a reply did arrive. The
  // refused reply is a framed question mark, which the reason quotes; the unframed one has an x
  // before its LF, so the reason names the LF. Only a fragment of each reason is compared, leaving
  // the rest of the wording free.
  for (const Case& c : {Case{"silent", "", true, 4, "within 3 seconds"},
                        Case{"refused", "\n?\r\x03", false, 0, "\"?\""},
                        Case{"unframed", "x\n00\r\x03", false, 0, "LF"}}) {
    SCOPED_TRACE(c.name);
    scripted.silent = c.silent;
    scripted.replies['W'] = c.reply;
    const Result<Reading> reading = scale.Weigh();
    ASSERT_FALSE(reading);
    EXPECT_EQ(reading.failure().number, c.number);
    EXPECT_NE(reading.failure().reason.find(c.words), std::string::npos)
        << reading.failure().reason;
    // Asking a failed result for its value throws instead of giving back an empty reading.
    EXPECT_THROW(reading.value(), Error);
    // Clears the count of failed replies, so that each case starts from the same state.
    KolvarTestAccess::ExchangeOf(scale.control()).set_failed_replies(0);
  }
}

TEST_F(ScaleOnFakeHost, EventsReachTheHandlerWhichMayCallTheScaleAgain) {
  scale.UseSerial(1);
  scale.SetNotification(kvEveryWeight, kvNoStatusNotification);
  ASSERT_TRUE(scale.Open());
  std::vector<std::string> seen;
  // Stays empty if the handler never runs or if its nested request succeeds, so has_value() below
  // rules out both.
  std::optional<Failure> nested;
  scale.SetOnEvent([&](Scale& s, const Scale::Event& e) {
    seen.push_back(e.Name());
    const Result<Status> again = s.GetStatus();
    if (!again) nested = again.failure();
  });
  // The handler runs while this request is still in progress, so its GetStatus is turned down at
  // once. The outer request succeeds all the same, and the refused one adds no event to seen.
  ASSERT_TRUE(scale.Weigh());
  EXPECT_EQ(seen, std::vector<std::string>{"weight"});
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(nested->reason, "Another scale command is running");
}

// Every named code is the control's own; only the others are socket errors.
TEST(EventCodes, OnlyUnnamedCodesAreSocketErrors) {
  for (const int16_t code :
       {kEventWeight, kEventStatus, kEventLinkClosed, kEventReplyTimeout,
        kEventSerialError, kEventReconnecting, kEventReconnected,
        kEventSettled}) {
    EXPECT_FALSE(IsSocketErrorEvent(code)) << code;
    EXPECT_NE(EventName(code), "socket-error") << code;
  }
  // The sign does not matter: a negative code without a name counts as a socket error just like a
  // positive one.
  for (const int16_t code : {int16_t{10061}, int16_t{-25530}}) {
    EXPECT_TRUE(IsSocketErrorEvent(code)) << code;
  }
}

// A handler may replace or clear itself while it runs.
TEST_F(ScaleOnFakeHost, AHandlerMayClearItself) {
  scale.UseSerial(1);
  // With both notifications on, a weight reply raises a weight event and then a status event, so a
  // handler that stayed in place would be called twice.
  scale.SetNotification(kvEveryWeight, kvEveryStatus);
  ASSERT_TRUE(scale.Open());
  int calls = 0;
  scale.SetOnEvent([&](Scale& s, const Scale::Event&) {
    // Counted before the handler is cleared, so the lambda uses none of its captures after it has
    // been replaced.
    ++calls;
    s.SetOnEvent(nullptr);
  });
  ASSERT_TRUE(scale.Weigh());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kolvar
