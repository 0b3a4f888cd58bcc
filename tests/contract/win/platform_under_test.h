// The Windows platform as the contract suite sees it: the message-waiting
// host, and a manual-reset event as the source a watch waits for.
#pragma once

#include <windows.h>

#include <functional>
#include <stdexcept>

#include "kolvar/win_host.h"

namespace kolvar::contract {

using Host = WinHost;

// Ready while the event is set.
class ReadySource {
 public:
  ReadySource() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (handle_ == nullptr) throw std::runtime_error("CreateEventW");
  }
  ~ReadySource() { CloseHandle(handle_); }
  ReadySource(const ReadySource&) = delete;
  ReadySource& operator=(const ReadySource&) = delete;

  // May be called from another thread.
  void MakeReady() { SetEvent(handle_); }
  void Consume() { ResetEvent(handle_); }
  Host::WatchId Watch(Host& host, std::function<void()> handler,
                      Host::Delivery delivery = Host::Delivery::kAnyPass) {
    return host.AddWatch(handle_, std::move(handler), delivery);
  }

 private:
  HANDLE handle_;
};

}  // namespace kolvar::contract
