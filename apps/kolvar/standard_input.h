// Standard input, read on the host's loop and delivered only at its top
// level, so that a command line never lands in the middle of one of the
// control's waits.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app_host.h"

namespace kolvar::app {

class StandardInput {
 public:
  // on_bytes gets each piece of input as it comes; on_end is called once, at
  // the end of the input or when it cannot be read any more.
  StandardInput(AppHost& host, std::function<void(std::string_view)> on_bytes,
                std::function<void()> on_end);
  ~StandardInput();
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kolvar::app
