// The calls posted to an event loop, from its own thread or another. Shared
// with the posters of worker threads, so a post after the loop has gone is
// dropped instead of touching freed memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace kolvar {

class PostQueue {
 public:
  // wake ends the loop's sleep; it is called under the queue's lock, so
  // never after Close.
  explicit PostQueue(std::function<void()> wake) : wake_(std::move(wake)) {}
  PostQueue(const PostQueue&) = delete;
  PostQueue& operator=(const PostQueue&) = delete;

  // A poster for any thread.
  static std::function<void(std::function<void()>)> Poster(
      std::shared_ptr<PostQueue> queue) {
    return [queue = std::move(queue)](std::function<void()> call) {
      queue->Push(std::move(call));
    };
  }

  void Push(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    calls_.push_back(std::move(call));
    size_ = calls_.size();
    // The loop's own thread is not asleep: its next pass sees the queue.
    if (std::this_thread::get_id() != loop_thread_.load()) wake_();
  }
  // The thread whose passes run the queue, set by each pass before it
  // looks at Size(); a loop that never sets it is woken for every post.
  void SetLoopThread(std::thread::id id) { loop_thread_ = id; }
  // Read without the lock on every pass.
  std::size_t Size() const { return size_; }
  // The loop has gone: queued calls are dropped, later posts too. release
  // frees what wake uses, under the lock.
  void Close(const std::function<void()>& release = {}) {
    std::lock_guard lock(mutex_);
    closed_ = true;
    calls_.clear();
    size_ = 0;
    if (release) release();
  }
  // Runs, each through guard, only what was queued before this point: a
  // call that posts itself again runs on the next pass, not in an endless
  // loop here. True when it ran one.
  template <typename Guard>
  bool RunQueued(Guard&& guard) {
    bool ran = false;
    for (std::size_t n = Size(); n > 0; --n) {
      std::function<void()> call;
      if (!Pop(call)) break;  // a nested pass took the rest
      ran = true;
      guard([&] { call(); });
    }
    return ran;
  }

 private:
  bool Pop(std::function<void()>& call) {
    std::lock_guard lock(mutex_);
    if (calls_.empty()) return false;
    call = std::move(calls_.front());
    calls_.pop_front();
    size_ = calls_.size();
    return true;
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
  std::atomic<std::size_t> size_{0};
  std::atomic<std::thread::id> loop_thread_{};
  bool closed_ = false;
  std::function<void()> wake_;
};

}  // namespace kolvar
