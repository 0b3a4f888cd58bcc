// A control on the fake host with a scripted scale behind its serial port
// and its socket.
#pragma once

#include "support/fake_host.h"
#include "support/kolvar_test_access.h"
#include "support/open_close.h"

namespace kolvar::testing {

struct Rig {
  Rig() : k(host) {
    k.InitProperties();
    host.SetClock(36000.0);
    scale.replies = {{'S', StatusReply("00")},
                     {'Z', StatusReply("02")},
                     {'T', StatusReply("00")},
                     {'U', StatusReply("00")},
                     {'W', WeightReply("   12.34 lb", "00")},
                     {'H', WeightReply("  12.345 lb", "00")},
                     {'M', WeightReply(" 1234.5 MM", "00")}};
    scale.Attach(host, *host.serial);
    scale.Attach(host, *host.socket);
  }

  // Opens the link of the current CommType; 1 when it counts as open.
  int16_t Open() { return testing::OpenLink(k); }
  int16_t Close() { return testing::CloseLink(k); }
  // Serial commands sent, as letters.
  std::string Sent() const {
    std::string letters;
    for (const auto& c : host.serial->outputs) letters += c.front();
    for (const auto& c : host.socket->sent) letters += c.front();
    return letters;
  }

  FakeHost host;
  Kolvar k;
  ScriptedScale scale;
};

}  // namespace kolvar::testing
