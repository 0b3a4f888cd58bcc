// The MQTT topics of one scale, under the gateway's prefix:
//   PREFIX/NAME/reading   the last reading, retained
//   PREFIX/NAME/state     "online", "link-down" or "offline", retained
//   PREFIX/NAME/event     link events
//   PREFIX/NAME/command   commands the gateway takes
//   PREFIX/NAME/reply     where it answers them, unless the request names a
//                         response topic under it
//   PREFIX/NAME/gateway   STATUS, naming the status that covers it, retained
// and one for each broker connection of the gateway, which no scale's
// topic can be, since a scale's name holds no '.':
//   PREFIX/.gateways/STATUS  "online", or "offline" once that connection
//                            ended or died (its last will), retained
// where STATUS is CLIENT_ID/CONNECTION ("loop-N", or "scale-NAME" for a
// scale on a loop of its own): one loop down says so for its scales alone.
#pragma once

#include <string>
#include <string_view>

namespace kolvar::gateway {

struct ScaleTopics {
  std::string reading;
  std::string state;
  std::string event;
  std::string command;
  std::string reply;
  std::string gateway;

  static ScaleTopics For(std::string_view prefix, std::string_view name);
  // The reply topic itself or one below it: the only topics a request may
  // ask its answer on, so no client can make the gateway publish where its
  // own rights would not let it.
  bool IsReplyTopic(std::string_view topic) const;
};

// The status name of one broker connection of a gateway: CLIENT_ID/CONNECTION.
std::string GatewayStatusName(std::string_view client_id,
                              std::string_view connection);
// Where that connection says whether it runs.
std::string GatewayStatusTopic(std::string_view prefix,
                               std::string_view status_name);

// The state words.
inline constexpr const char* kOnline = "online";
inline constexpr const char* kLinkDown = "link-down";
inline constexpr const char* kOffline = "offline";

// Text with every control character (a NUL too) written as \xHH, so that
// it is never cut short where it is read as a C string, nor raw on a
// terminal; other bytes, UTF-8 among them, as they are.
std::string Printable(std::string_view text);

// "text", in double quotes, for messages: '"' and '\\' escaped, and
// Printable.
std::string Quoted(std::string_view text);

// Why a topic prefix cannot be used, or "": levels of letters, digits and
// "-_." separated by '/', no wildcards, no leading '$'.
std::string TopicPrefixProblem(std::string_view prefix);

}  // namespace kolvar::gateway
