/*
 * Carries calls and values across the C boundary: texts go out through caller-owned buffers,
 * status and reading objects become plain structs, and C input is turned back into C++ types.
 * Failures reported with Fail leave a number and a text in a record for the calling thread, and
 * the number is returned at once, so a check can end a call in one statement. Refusal is such a
 * check, made on a handle before it is used. kolvar_last_error_number and kolvar_last_error_text
 * read the same record, and success does not clear it, so they mean something only after a call
 * that failed.
 */
#include <algorithm>
#include <chrono>
#include <cstring>

#include "capi/handles.h"
#include "kolvar/kolvar.h"

namespace kolvar::capi {

namespace {

struct LastError {
  int32_t number = 0;
  std::string text;
};

// Each thread gets its own record at first use, so a failure on one thread cannot overwrite what
// another is about to read.
LastError& Last() {
  thread_local LastError last;
  return last;
}

constexpr const char* kWrongThread =
    "kolvar: this host and its controls belong to the thread that created "
    "the host; a call from another thread is refused (kolvar_host_post runs "
    "a call on the host's thread)";

}  // namespace

// Number 0 is replaced because a thread's record holds 0 before any failure. The text is copied,
// so the view need only last for the call.
int Fail(int32_t number, std::string_view text) {
  if (number == 0) number = KOLVAR_E_FAILED;
  Last() = LastError{number, std::string(text)};
  return number;
}

int Fail(const Failure& failure) {
  return Fail(failure.number, failure.reason);
}

int NullArgument(const char* what) {
  return Fail(KOLVAR_E_ARGUMENT,
              std::string("kolvar: ") + what + " is NULL; give a valid one");
}

// Returns kOk when the call may go on. NULL is ruled out first because the next check reads the
// owner through the pointer.
int Refusal(const kolvar_host* host) {
  if (host == nullptr) return NullArgument("the host");
  if (host->owner != std::this_thread::get_id()) {
    return Fail(KOLVAR_E_WRONG_THREAD, kWrongThread);
  }
  return kOk;
}

int Refusal(const kolvar_control* control) {
  if (control == nullptr) return NullArgument("the control");
  return Refusal(control->host);
}

// Copies what fits and always reports the full size through length. For example, a text of 7 bytes
// and a buffer of 5 give 4 bytes and a terminator, length 7 and KOLVAR_E_TRUNCATED.
int PutText(std::string_view text, char* buffer, std::size_t size,
            std::size_t* length) {
  if (length != nullptr) *length = text.size();
  if (buffer == nullptr || size == 0) {
    // Asking only for the length of a text that isn't empty therefore returns KOLVAR_E_TRUNCATED
    // with length filled in. An empty text with a real buffer of size 0 fails too, as its
    // terminator has no room.
    if (text.empty() && buffer == nullptr) return kOk;
    return Fail(KOLVAR_E_TRUNCATED, "kolvar: no buffer for a text of " +
                                        std::to_string(text.size()) + " bytes");
  }
  // Size is at least 1 here, so the subtraction cannot wrap round.
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  if (n < text.size()) {
    return Fail(KOLVAR_E_TRUNCATED,
                "kolvar: a text of " + std::to_string(text.size()) +
                    " bytes did not fit a buffer of " + std::to_string(size) +
                    "; call again with a larger one");
  }
  return kOk;
}

kolvar_status StatusOut(const Status& s) {
  // Zeroing the struct also supplies the terminator of chars, since the copy below leaves its last
  // byte alone.
  kolvar_status out{};
  out.in_motion = s.in_motion;
  out.at_zero = s.at_zero;
  out.ram_error = s.ram_error;
  out.eeprom_error = s.eeprom_error;
  out.under_capacity = s.under_capacity;
  out.over_capacity = s.over_capacity;
  out.rom_error = s.rom_error;
  out.calib_error = s.calib_error;
  out.has_third_byte = s.has_third_byte;
  out.high_range = s.high_range;
  out.net = s.net;
  out.zero_error = s.zero_error;
  // A status line has three characters at most; more would be cut.
  const std::size_t n = std::min(s.chars.size(), sizeof out.chars - 1);
  std::memcpy(out.chars, s.chars.data(), n);
  return out;
}

Status StatusIn(const kolvar_status& s) {
  Status in;
  in.in_motion = s.in_motion != 0;
  in.at_zero = s.at_zero != 0;
  in.ram_error = s.ram_error != 0;
  in.eeprom_error = s.eeprom_error != 0;
  in.under_capacity = s.under_capacity != 0;
  in.over_capacity = s.over_capacity != 0;
  in.rom_error = s.rom_error != 0;
  in.calib_error = s.calib_error != 0;
  in.has_third_byte = s.has_third_byte != 0;
  in.high_range = s.high_range != 0;
  in.net = s.net != 0;
  in.zero_error = s.zero_error != 0;
  // The length is bounded by the array because a C caller may fill chars without a terminator.
  in.chars.assign(s.chars, strnlen(s.chars, sizeof s.chars));
  return in;
}

kolvar_reading ReadingOut(const Reading& r) {
  kolvar_reading out{};
  out.value = r.value;
  out.is_weight = r.IsWeight();
  out.units = r.units;
  out.resolution = static_cast<int>(r.resolution);
  out.time_us = std::chrono::duration_cast<std::chrono::microseconds>(
                    r.time.time_since_epoch())
                    .count();
  out.status = StatusOut(r.status);
  const std::size_t n = std::min(r.text.size(), sizeof out.text - 1);
  std::memcpy(out.text, r.text.data(), n);
  // This is the length of the copied part, not of the original text; text_truncated tells the two
  // cases apart.
  out.text_length = n;
  out.text_truncated = n < r.text.size();
  return out;
}

// A C caller can pass any int, so values outside the three cases end in an exception and not in a
// default.
Resolution ResolutionIn(int resolution) {
  switch (resolution) {
    case KOLVAR_RESOLUTION_STANDARD: return Resolution::kStandard;
    case KOLVAR_RESOLUTION_HIGH: return Resolution::kHigh;
    case KOLVAR_RESOLUTION_METROLOGY: return Resolution::kMetrology;
  }
  throw Error(KOLVAR_E_ARGUMENT,
              "kolvar: resolution " + std::to_string(resolution) +
                  " is none of 0 standard, 1 high, 2 metrology");
}

}  // namespace kolvar::capi

using namespace kolvar::capi;

extern "C" {

void kolvar_version(int* major, int* minor, int* revision) {
  const kolvar::Version v = kolvar::ControlVersion();
  if (major) *major = v.major;
  if (minor) *minor = v.minor;
  if (revision) *revision = v.revision;
}

void kolvar_c_interface_version(int* major, int* minor) {
  if (major) *major = KOLVAR_C_INTERFACE_MAJOR;
  if (minor) *minor = KOLVAR_C_INTERFACE_MINOR;
}

int32_t kolvar_last_error_number(void) { return Last().number; }
// The pointer leads into this thread's record: it holds only until the thread's next failure or
// its end, so a caller who needs the text longer must copy it.
const char* kolvar_last_error_text(void) { return Last().text.c_str(); }

int kolvar_event_words(int16_t code, char* buffer, size_t size,
                       size_t* length) {
  return Guard(
      [&] { return PutText(kolvar::EventWords(code), buffer, size, length); });
}

int kolvar_event_name(int16_t code, char* buffer, size_t size, size_t* length) {
  return Guard(
      [&] { return PutText(kolvar::EventName(code), buffer, size, length); });
}

const char* kolvar_units_name(int units) {
  switch (units) {
    case KOLVAR_UNITS_METRO: return "MM";
    case KOLVAR_UNITS_POUNDS: return "lb";
    case KOLVAR_UNITS_KILOGRAMS: return "kg";
    case KOLVAR_UNITS_GRAMS: return "g";
    case KOLVAR_UNITS_OUNCES: return "oz";
    case KOLVAR_UNITS_POUNDS_OUNCES: return "lb-oz";
    default: return "";
  }
}

}  // extern "C"
