#pragma once

#include <optional>
#include <string>

namespace kolvar {

// One reply being gathered. Its flags are the waiting-for-reply and
// reply-complete flags of that collection: a command that must wait for a
// collection beneath it keeps that collection's own state apart from its own.
struct ReplyCollection {
  std::string buffer;
  float start = 0;
  // On the steady clock: when its command went out, when it completed.
  double sent_at = 0;
  double completed_at = 0;
  bool waiting = true;
  bool complete = false;
  // Once it has ended and been counted: the reply, or empty for a failure.
  std::optional<std::string> judged;

  bool Gathering() const { return waiting && !complete; }
};

}  // namespace kolvar
