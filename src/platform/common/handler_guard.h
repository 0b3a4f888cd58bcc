// What an event loop does with an exception that escapes a handler: no loop
// can carry one through its dispatch, so it goes to a callback and the loop
// goes on. The same for the POSIX loop, the Windows loop and the Qt reactor.
#pragma once

#include <exception>
#include <functional>
#include <iostream>
#include <utility>

#include "base/describe_exception.h"

namespace kolvar {

class HandlerGuard {
 public:
  using Callback = std::function<void(std::exception_ptr)>;

  // Default: one line on stderr.
  HandlerGuard()
      : on_error_([](std::exception_ptr error) {
          std::cerr << "kolvar: an event handler failed: "
                    << DescribeException(error) << '\n';
        }) {}

  void SetOnHandlerError(Callback callback) { on_error_ = std::move(callback); }

  // Runs f; an exception from it goes to the callback.
  template <typename F>
  void Run(F&& f) {
    try {
      f();
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      try {
        if (on_error_) on_error_(error);
      } catch (...) {
        std::cerr << "kolvar: the handler-error callback failed: "
                  << DescribeException(std::current_exception()) << '\n';
      }
    }
  }

 private:
  Callback on_error_;
};

}  // namespace kolvar
