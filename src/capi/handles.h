// What the C interface's handles hold, and the guard every entry point
// runs its body in: no C++ exception crosses into C, and a failure leaves
// its number and text for the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "kolvar/error.h"
#include "kolvar/kolvar_c.h"
#include "kolvar/scale.h"

#if defined(_WIN32)
#include "kolvar/win_host.h"
#else
#include "kolvar/posix_host.h"
#endif

struct kolvar_host {
#if defined(_WIN32)
  kolvar::WinHost host;
#else
  kolvar::PosixHost host;
#endif
  std::thread::id owner = std::this_thread::get_id();
  int controls = 0;
  // Passes of the loop that this interface started and that are under way.
  int running = 0;
};

struct kolvar_control {
  kolvar_host* host = nullptr;
  std::unique_ptr<kolvar::Scale> scale;
  kolvar_event_callback callback = nullptr;
  void* user = nullptr;
  // Calls into this control under way, its event callback's among them.
  int depth = 0;
};

namespace kolvar::capi {

// KOLVAR_OK as an int, so that bodies return one type.
inline constexpr int kOk = KOLVAR_OK;

// Keeps the failure for the calling thread and returns its code (never 0).
int Fail(int32_t number, std::string_view text);
// A failure of the idiomatic layer: its number, or KOLVAR_E_FAILED.
int Fail(const Failure& failure);
// Refuses a NULL handle and a call from a thread that does not own it.
int Refusal(const kolvar_host* host);
int Refusal(const kolvar_control* control);
int NullArgument(const char* what);

// Text out as the header says.
int PutText(std::string_view text, char* buffer, std::size_t size,
            std::size_t* length);

kolvar_status StatusOut(const Status& status);
Status StatusIn(const kolvar_status& status);
kolvar_reading ReadingOut(const Reading& reading);
Resolution ResolutionIn(int resolution);

// Runs body (returning a code) with the exceptions it throws turned into
// codes.
template <typename Body>
int Guard(Body&& body) noexcept {
  try {
    return body();
  } catch (const Error& e) {
    return Fail(e.number(), e.what());
  } catch (const std::bad_alloc&) {
    return Fail(KOLVAR_E_NO_MEMORY, "kolvar: out of memory");
  } catch (const std::exception& e) {
    return Fail(KOLVAR_E_INTERNAL, e.what());
  } catch (...) {
    return Fail(KOLVAR_E_INTERNAL, "kolvar: an exception of unknown type");
  }
}

// The same for a call on a control: the thread checked, and the control
// marked busy while body runs.
template <typename Body>
int OnControl(kolvar_control* control, Body&& body) noexcept {
  if (const int refused = Refusal(control)) return refused;
  ++control->depth;
  const int code = Guard([&] { return body(*control->scale); });
  --control->depth;
  return code;
}

}  // namespace kolvar::capi
