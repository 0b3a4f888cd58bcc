// Standard input on Windows: a pipe or a console cannot join the loop's
// wait, so a thread reads it, one piece at a time, and hands each piece
// over through an event that the loop watches at its top level. The thread
// reads the next piece only when the last one has been taken.
#include "standard_input.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kolvar::app {

struct StandardInput::State {
  std::mutex mutex;
  std::condition_variable taken;
  std::string piece;
  bool has_piece = false;
  bool ended = false;
  bool closed = false;  // nobody takes pieces any more
  HANDLE ready = nullptr;
  AppHost* host = nullptr;
  AppHost::WatchId watch = 0;
  bool end_told = false;

  ~State() {
    if (ready != nullptr) CloseHandle(ready);
  }
};

namespace {

void ReadInput(std::shared_ptr<StandardInput::State> state) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    char buffer[4096];
    DWORD n = 0;
    const bool ok = input != nullptr && input != INVALID_HANDLE_VALUE &&
                    ReadFile(input, buffer, sizeof buffer, &n, nullptr);
    std::unique_lock lock(state->mutex);
    if (state->closed) return;
    if (!ok || n == 0) {
      state->ended = true;
      SetEvent(state->ready);
      return;
    }
    state->piece.assign(buffer, n);
    state->has_piece = true;
    SetEvent(state->ready);
    state->taken.wait(lock, [&] { return !state->has_piece || state->closed; });
    if (state->closed) return;
  }
}

}  // namespace

StandardInput::StandardInput(AppHost& host,
                             std::function<void(std::string_view)> on_bytes,
                             std::function<void()> on_end)
    : state_(std::make_shared<State>()) {
  state_->host = &host;
  state_->ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  State* state = state_.get();
  state_->watch = host.AddWatch(
      state_->ready,
      [state, on_bytes = std::move(on_bytes), on_end = std::move(on_end)] {
        std::string piece;
        bool ended = false;
        {
          std::lock_guard lock(state->mutex);
          if (state->has_piece) {
            piece = std::move(state->piece);
            state->has_piece = false;
          }
          ended = state->ended;
        }
        state->taken.notify_all();
        if (!piece.empty()) on_bytes(piece);
        if (ended && !state->end_told) {
          state->end_told = true;
          on_end();
        }
      },
      AppHost::Delivery::kTopLevelOnly);
  // Detached: a read of a console or a pipe cannot be called off. The
  // thread ends with the input, or with the process.
  std::thread(ReadInput, state_).detach();
}

StandardInput::~StandardInput() {
  state_->host->RemoveWatch(state_->watch);
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  state_->taken.notify_all();
}

}  // namespace kolvar::app
