// What a transport serves: the answer to each command read from the line.
#pragma once

#include "sim/fault.h"

namespace kolvar::sim {

class Responder {
 public:
  virtual ~Responder() = default;
  // Called on the transport's thread; thread-safe where the responder is
  // scripted from another.
  virtual ReplyPlan Respond(char command) = 0;
};

}  // namespace kolvar::sim
