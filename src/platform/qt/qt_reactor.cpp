/*
 * Carries the reactor's watches, timers and posted calls on Qt's event loop. A watch is a pair of
 * socket notifiers that lead to Deliver, a timer is a single-shot QTimer, and a post is a call
 * queued to a plain QObject. All three run their handlers through Guarded, which counts the
 * nesting. Qt objects dropped meanwhile wait in retired_, so that they outlive the handler they
 * started.
 */
#include "platform/qt/qt_reactor.h"

#include <poll.h>

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <mutex>
#include <utility>

#include "base/scope_exit.h"

namespace kolvar {

struct QtReactor::Watch {
  int fd;
  short events;
  // Set while the handler runs. Arm then keeps both notifiers off, so an event loop nested in the
  // handler cannot enter it again.
  bool dispatching = false;
  WatchHandler handler;
  std::unique_ptr<QSocketNotifier> read;
  std::unique_ptr<QSocketNotifier> write;
};

// Shared with the posters of worker threads, so a post after the reactor
// has gone finds no target and is dropped.
struct QtReactor::PostTarget {
  std::mutex mutex;
  QObject* object = nullptr;
};

QtReactor::QtReactor() : post_target_(std::make_shared<PostTarget>()) {
  post_target_->object = new QObject;
}

QtReactor::~QtReactor() {
  QObject* object = nullptr;
  {
    // A poster either queues before this or finds null. The delete waits until the lock is
    // released, as destroying queued calls destroys their captures, which could post in turn.
    std::lock_guard lock(post_target_->mutex);
    object = std::exchange(post_target_->object, nullptr);
  }
  // Calls still queued for it are dropped with it.
  delete object;
  for (auto& [id, w] : watches_) {
    w->read.reset();
    w->write.reset();
  }
}

void QtReactor::SetOnHandlerError(
    std::function<void(std::exception_ptr)> callback) {
  guard_.SetOnHandlerError(std::move(callback));
}

// A handler that pumps the loop and starts another takes dispatching_ to 2. The inner one's end
// leaves 1, and retired_ is cleared only when the outer one brings it to 0.
void QtReactor::Guarded(const std::function<void()>& f) {
  ++handlers_run_;
  ++dispatching_;
  ScopeExit done([this] {
    if (--dispatching_ == 0) retired_.clear();
  });
  guard_.Run(f);
}

// Silences the object at once, so no further signal reaches a handler even while it waits in
// retired_.
void QtReactor::Retire(std::unique_ptr<QObject> object) {
  if (!object) return;
  if (auto* notifier = qobject_cast<QSocketNotifier*>(object.get())) {
    notifier->setEnabled(false);
  }
  if (auto* timer = qobject_cast<QTimer*>(object.get())) timer->stop();
  object->disconnect();
  if (dispatching_ == 0) return;  // deleted here: nothing of ours runs
  retired_.push_back(std::move(object));
}

void QtReactor::Arm(Watch& w) {
  const bool on = !w.dispatching;
  w.read->setEnabled(on && (w.events & POLLIN) != 0);
  w.write->setEnabled(on && (w.events & POLLOUT) != 0);
}

PosixReactor::WatchId QtReactor::AddWatch(int fd, short events,
                                          WatchHandler handler) {
  const WatchId id = next_id_++;
  auto w = std::make_shared<Watch>();
  w->fd = fd;
  w->events = events;
  w->handler = std::move(handler);
  w->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  w->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
  for (QSocketNotifier* n : {w->read.get(), w->write.get()}) {
    // Captures the id, not the Watch, so a signal for a removed watch finds nothing in Deliver.
    QObject::connect(n, &QSocketNotifier::activated, n,
                     [this, id] { Deliver(id); });
  }
  Arm(*w);
  watches_[id] = std::move(w);
  return id;
}

// During a dispatch this only stores the events; Deliver arms the notifiers with them afterwards.
void QtReactor::SetWatchEvents(WatchId id, short events) {
  const auto it = watches_.find(id);
  if (it == watches_.end()) return;
  it->second->events = events;
  Arm(*it->second);
}

void QtReactor::RemoveWatch(WatchId id) {
  const auto it = watches_.find(id);
  if (it == watches_.end()) return;
  Retire(std::move(it->second->read));
  Retire(std::move(it->second->write));
  watches_.erase(it);
}

void QtReactor::Deliver(WatchId id) {
  const auto it = watches_.find(id);
  if (it == watches_.end()) return;
  // Keeps the Watch alive if its handler removes it.
  const std::shared_ptr<Watch> w = it->second;
  if (w->dispatching || w->events == 0) return;
  // A notifier says only that the descriptor is ready for its kind; the
  // handler gets the poll() events as they stand now, as on the poll loop.
  pollfd p{w->fd, w->events, 0};
  // The zero timeout only looks; readiness may have passed since the notifier fired.
  if (poll(&p, 1, 0) <= 0) return;
  // poll() reports hang-ups and errors unasked, so they pass the mask too.
  const short revents = static_cast<short>(
      p.revents & (w->events | POLLHUP | POLLERR | POLLNVAL));
  if (revents == 0) return;
  w->dispatching = true;
  Arm(*w);
  const WatchHandler handler = w->handler;
  Guarded([&] { handler(revents); });
  w->dispatching = false;
  // After a RemoveWatch in the handler the notifiers are null, and Arm would dereference them.
  if (watches_.count(id) != 0) Arm(*w);
}

PosixReactor::TimerId QtReactor::StartTimer(double seconds,
                                            std::function<void()> handler) {
  const TimerId id = next_id_++;
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  // Whole milliseconds, rounded up: never before the time asked for.
  const double ms = std::ceil(std::max(0.0, seconds) * 1000.0);
  // 0.0121 s becomes 13 ms. A negative time becomes 0, and one beyond an int's range, about 24
  // days, is cut to its largest value.
  timer->setInterval(static_cast<int>(std::min(ms, 2147483647.0)));
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(),
                   [this, id, handler = std::move(handler)] {
                     const auto found = timers_.find(id);
                     if (found == timers_.end()) return;
                     // Copied out first: the handler may start or cancel
                     // timers, and retiring this one drops the connection
                     // that holds these captures.
                     QtReactor* const self = this;
                     const std::function<void()> call = handler;
                     // The raised count makes Retire park the timer, whose signal is still being
                     // delivered, instead of deleting it here. Guarded frees it after the call.
                     ++self->dispatching_;
                     self->Retire(std::move(found->second));
                     self->timers_.erase(found);
                     --self->dispatching_;
                     self->Guarded(call);
                   });
  timer->start();
  // Storing it after the start is early enough, as a timeout is delivered only from the event
  // loop.
  timers_[id] = std::move(timer);
  return id;
}

void QtReactor::CancelTimer(TimerId id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  Retire(std::move(it->second));
  timers_.erase(it);
}

// Queued even on the reactor's own thread, so the call never runs inside Post.
void QtReactor::Post(std::function<void()> call) {
  ThreadSafePoster()(std::move(call));
}

std::function<void(std::function<void()>)> QtReactor::ThreadSafePoster() {
  return [target = post_target_, this](std::function<void()> call) {
    // Held while queueing, so the destructor cannot delete the object in between. The reactor
    // itself is touched only in the queued call, which is dropped with the object.
    std::lock_guard lock(target->mutex);
    if (target->object == nullptr) return;
    QMetaObject::invokeMethod(
        target->object, [this, call = std::move(call)] { Guarded(call); },
        Qt::QueuedConnection);
  };
}

}  // namespace kolvar
