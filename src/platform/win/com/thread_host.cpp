#include "thread_host.h"

namespace kolvar::com {

std::shared_ptr<ThreadHost> ThreadHost::ForThisThread() {
  thread_local std::weak_ptr<ThreadHost> current;
  std::shared_ptr<ThreadHost> host = current.lock();
  if (!host) {
    host = std::make_shared<ThreadHost>();
    current = host;
  }
  return host;
}

ThreadHost::ThreadHost() {
  host_.SetOnScaleComm([this](Kolvar& sender) {
    const auto route = routes_.find(&sender);
    if (route == routes_.end()) return;
    // A copy: the handler may release the last reference to the object.
    const std::function<void()> raise = route->second;
    raise();
  });
}

void ThreadHost::Route(Kolvar& control, std::function<void()> raise) {
  routes_[&control] = std::move(raise);
}

void ThreadHost::Forget(Kolvar& control) { routes_.erase(&control); }

}  // namespace kolvar::com
