#include "thread_host.h"

#include "about_dialog.h"

namespace kolvar::com {
namespace {

// A pass's period: the system's timer resolution, well inside the update
// loop's fastest rate.
constexpr UINT kPassMilliseconds = 15;

thread_local ThreadHost* g_current = nullptr;

}  // namespace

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
  g_current = this;
  pass_timer_ = SetTimer(nullptr, 0, kPassMilliseconds, &OnPassTimer);
  host_.SetOnScaleComm([this](Kolvar& sender) {
    const auto route = routes_.find(&sender);
    if (route == routes_.end()) return;
    // A copy: the handler may release the last reference to the object.
    const std::function<void()> raise = route->second;
    raise();
  });
  host_.SetOnPropertyChanged([this](Kolvar& sender, const std::string& name) {
    const auto route = changes_.find(&sender);
    if (route == changes_.end()) return;
    const std::function<void(const std::string&)> changed = route->second;
    changed(name);
  });
}

ThreadHost::~ThreadHost() {
  if (pass_timer_ != 0) KillTimer(nullptr, pass_timer_);
  g_current = nullptr;
}

// From the client's DispatchMessage. Inside one of the control's waits
// the host runs already, and a nested pass would only recurse.
void CALLBACK ThreadHost::OnPassTimer(HWND, UINT, UINT_PTR, DWORD) {
  ThreadHost* current = g_current;
  if (current == nullptr || current->host_.Depth() != 0) return;
  current->host_.DoEvents();
  // Each deletion may end the last control, and this host with it: no
  // member is touched after the list is taken.
  std::vector<std::function<void()>> deletions;
  deletions.swap(current->deletions_);
  for (const auto& deletion : deletions) deletion();
}

void ThreadHost::DeleteLater(std::function<void()> deletion) {
  deletions_.push_back(std::move(deletion));
}

void ThreadHost::Route(Kolvar& control, std::function<void()> raise,
                       std::function<void(const std::string&)> changed) {
  routes_[&control] = std::move(raise);
  changes_[&control] = std::move(changed);
}

void ThreadHost::Forget(Kolvar& control) {
  routes_.erase(&control);
  changes_.erase(&control);
}

void ThreadHost::ComHost::ShowAboutBox(const std::string& version_text) {
  ShowAboutDialog(version_text);
}

}  // namespace kolvar::com
