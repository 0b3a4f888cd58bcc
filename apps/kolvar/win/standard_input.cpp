// Standard input on Windows: a pipe or a console cannot join the loop's
// wait, so a thread reads it, one piece at a time, and hands each piece
// over through an event that the loop watches at its top level. The thread
// reads the next piece only when the last one has been taken.
#include "standard_input.h"

#include <windows.h>

#include <condition_variable>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "console_text.h"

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

// Standard input as it is. A console is read as UTF-16 and handed on as
// UTF-8: read with ReadFile, many console hosts give NUL bytes or no bytes
// at all for what is not ASCII, and no bytes is the end of the input. A
// pipe or a file is bytes, read as they are.
class InputSource {
 public:
  InputSource() : handle_(GetStdHandle(STD_INPUT_HANDLE)) {
    usable_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
    console_ = usable_ && GetConsoleMode(handle_, &console_mode_) != 0;
  }

  // The next piece, never empty; false at the end of the input or when it
  // cannot be read any more.
  bool Read(std::string& piece) {
    if (!usable_) return false;
    if (!console_) {
      char buffer[4096];
      DWORD n = 0;
      if (!ReadFile(handle_, buffer, sizeof buffer, &n, nullptr) || n == 0) {
        return false;
      }
      piece.assign(buffer, n);
      return true;
    }
    for (;;) {
      wchar_t buffer[4096];
      DWORD n = 0;
      if (!ReadConsoleW(handle_, buffer, static_cast<DWORD>(std::size(buffer)),
                        &n, nullptr) ||
          n == 0) {
        return false;
      }
      ConsoleText text = DecodeConsolePiece(
          held_, {buffer, n}, (console_mode_ & ENABLE_PROCESSED_INPUT) != 0);
      if (text.ended) return false;
      held_ = text.held;
      // A read of a lone high surrogate gives nothing yet.
      if (!text.utf8.empty()) {
        piece = std::move(text.utf8);
        return true;
      }
    }
  }

 private:
  HANDLE handle_;
  bool usable_ = false;
  bool console_ = false;
  DWORD console_mode_ = 0;
  wchar_t held_ = 0;
};

void ReadInput(std::shared_ptr<StandardInput::State> state) {
  InputSource input;
  for (;;) {
    std::string piece;
    const bool ok = input.Read(piece);
    std::unique_lock lock(state->mutex);
    if (state->closed) return;
    if (!ok) {
      state->ended = true;
      SetEvent(state->ready);
      return;
    }
    state->piece = std::move(piece);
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
