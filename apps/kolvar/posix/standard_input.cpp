// Standard input on POSIX: a top-level watch on descriptor 0.
#include "standard_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kolvar::app {

struct StandardInput::State {
  AppHost* host = nullptr;
  AppHost::WatchId watch = 0;
  bool ended = false;
};

StandardInput::StandardInput(AppHost& host,
                             std::function<void(std::string_view)> on_bytes,
                             std::function<void()> on_end)
    : state_(std::make_shared<State>()) {
  state_->host = &host;
  // The callback holds a plain pointer, which is valid because the destructor removes the watch
  // before state_ is released.
  State* state = state_.get();
  state_->watch = host.AddWatch(
      STDIN_FILENO, POLLIN,
      [state, on_bytes = std::move(on_bytes),
       on_end = std::move(on_end)](short) {
        if (state->ended) return;
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        // An interrupted read, or one with nothing to give yet, is not the end of input; the watch
        // stays and tries again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        // Zero is end of file, and other errors are treated the same way. A descriptor at its end
        // stays readable, so a watch left in place would wake the loop without pause.
        if (n <= 0) {
          state->ended = true;
          state->host->RemoveWatch(state->watch);
          on_end();
          return;
        }
        on_bytes({buffer, static_cast<std::size_t>(n)});
      },
      AppHost::Delivery::kTopLevelOnly);
}

StandardInput::~StandardInput() { state_->host->RemoveWatch(state_->watch); }

}  // namespace kolvar::app
