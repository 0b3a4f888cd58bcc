#include "describe.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "control/property_conversion.h"
#include "kolvar/constants.h"
#include "kolvar/error.h"
#include "kolvar/kolvar.h"

namespace kolvar::app {

std::string UnitsWord(int32_t units) {
  switch (units) {
    case kvPounds: return "lb";
    case kvKilograms: return "kg";
    case kvGrams: return "g";
    case kvOunces: return "oz";
    case kvPoundsOunces: return "lb-oz";
    case kvMetro: return "MM";
    default: return "";
  }
}

std::string ShortNumber(float value) {
  if (!std::isfinite(value)) return value != value ? "nan" : "inf";
  const std::string shown = SingleToText(value);
  return shown == "-0" ? "0" : shown;
}

double ShortDouble(float value) {
  if (!std::isfinite(value)) return value;
  const std::string shown = ShortNumber(value);
  double number = 0;
  std::from_chars(shown.data(), shown.data() + shown.size(), number);
  return number;
}

namespace {

// Ounces of a pounds-ounces display to at most three decimals: the
// remainder of a single carries noise (164.3 - 160 is 4.300003).
std::string OuncesText(double ounces) {
  char text[64];  // room for the pounds of the largest single
  const auto result = std::to_chars(text, text + sizeof text, ounces,
                                    std::chars_format::fixed, 3);
  std::string shown(text, result.ptr);
  while (shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return shown;
}

}  // namespace

PoundsOunces SplitOunces(float wt) {
  const double total = std::fabs(static_cast<double>(wt));
  double pounds = std::floor(total / 16);
  double ounces = std::round((total - pounds * 16) * 1000) / 1000;
  if (ounces >= 16) {
    pounds += 1;
    ounces -= 16;
  }
  // "+ 0.0" turns a negated zero into 0.
  if (wt < 0) return {-pounds + 0.0, -ounces + 0.0};
  return {pounds, ounces};
}

std::string WeightWords(float wt, int32_t units) {
  if (units == kvPoundsOunces && std::isfinite(wt)) {
    const PoundsOunces split = SplitOunces(wt);
    const bool negative = split.pounds < 0 || split.ounces < 0;
    return std::string(negative ? "-" : "") +
           OuncesText(std::fabs(split.pounds)) + " lb " +
           OuncesText(std::fabs(split.ounces)) + " oz (" + ShortNumber(wt) +
           " oz)";
  }
  const std::string unit = UnitsWord(units);
  return ShortNumber(wt) + (unit.empty() ? " (no units)" : " " + unit);
}

StatusFlags FlagsOf(const Kolvar& k) {
  StatusFlags f;
  f.in_motion = k.InMotion() == kTrue;
  f.at_zero = k.AtZero() == kTrue;
  f.ram_error = k.RamError() == kTrue;
  f.eeprom_error = k.EepromError() == kTrue;
  f.under_capacity = k.UnderCapacity() == kTrue;
  f.over_capacity = k.OverCapacity() == kTrue;
  f.rom_error = k.RomError() == kTrue;
  f.calib_error = k.CalibError() == kTrue;
  f.has_third_byte = k.StatusChars().size() >= 3;
  f.high_range = k.WtRange() == kvHighRange;
  f.net = k.WtMode() == kvNetMode;
  f.zero_error = k.ZeroError() == kTrue;
  return f;
}

std::vector<std::string> StatusWords(const StatusFlags& f) {
  std::vector<std::string> words{f.in_motion ? "in motion" : "stable"};
  auto add = [&](bool set, const char* word) {
    if (set) words.emplace_back(word);
  };
  add(f.at_zero, "at zero");
  if (f.has_third_byte) {
    words.emplace_back(f.net ? "net" : "gross");
    add(f.high_range, "high range");
    add(f.zero_error, "zero error");
  }
  add(f.under_capacity, "under capacity");
  add(f.over_capacity, "over capacity");
  add(f.ram_error, "RAM error");
  add(f.eeprom_error, "EEPROM error");
  add(f.rom_error, "ROM error");
  add(f.calib_error, "calibration error");
  return words;
}

std::string JoinWords(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) {
    if (!joined.empty()) joined += ", ";
    joined += w;
  }
  return joined;
}

std::string CapacityCondition(const StatusFlags& f) {
  std::vector<std::string> words;
  if (f.over_capacity) words.emplace_back("over capacity");
  if (f.under_capacity) words.emplace_back("under capacity");
  return JoinWords(words);
}

std::string WeightOrCondition(float wt, int32_t units, const StatusFlags& f) {
  const std::string condition = CapacityCondition(f);
  return condition.empty() ? WeightWords(wt, units) : condition;
}

std::string ReadingWords(float wt, int32_t units, const StatusFlags& f,
                         std::size_t weight_width) {
  std::string line = WeightOrCondition(wt, units, f);
  line.resize(std::max(line.size(), weight_width), ' ');
  // The condition already stands in the weight's place.
  StatusFlags rest = f;
  rest.over_capacity = false;
  rest.under_capacity = false;
  return line + "  " + JoinWords(StatusWords(rest));
}

namespace {

const char* const kInMotion =
    "the load is in motion (try again once it is stable)";
const char* const kOver = "the scale is over capacity (take load off)";
const char* const kUnder =
    "the scale is under capacity (check that the platter is in place)";

void AddCommonRefusals(const StatusFlags& f, std::vector<std::string>& why) {
  if (f.in_motion) why.emplace_back(kInMotion);
  if (f.over_capacity) why.emplace_back(kOver);
  if (f.under_capacity) why.emplace_back(kUnder);
}

}  // namespace

std::vector<std::string> ZeroRefusal(const StatusFlags& f) {
  std::vector<std::string> why;
  AddCommonRefusals(f, why);
  if (f.has_third_byte && f.zero_error) {
    why.emplace_back(
        "the load lies outside the zero range (zero error: take the load "
        "off, or tare instead)");
  }
  return why;
}

std::vector<std::string> TareRefusal(const StatusFlags& f) {
  std::vector<std::string> why;
  AddCommonRefusals(f, why);
  // The centre of zero is the gross weight's, so a tare taken never leaves
  // the scale at zero.
  if (f.at_zero) {
    why.emplace_back(
        "the gross weight is at zero, so there is nothing to tare (a zero "
        "clears a tare)");
  }
  if (why.empty() && f.has_third_byte && !f.net) {
    why.emplace_back(
        "the scale stayed in gross mode (a tare needs a load above zero)");
  }
  return why;
}

std::string OutcomeWords(const std::string& command,
                         const std::vector<std::string>& refusal,
                         const StatusFlags& f) {
  const std::string reports = JoinWords(StatusWords(f));
  if (refusal.empty()) {
    return "the scale took the " + command + " command; it reports " + reports;
  }
  std::string reasons;
  for (const std::string& r : refusal) {
    if (!reasons.empty()) reasons += "; ";
    reasons += r;
  }
  return "the scale refused the " + command + " command: " + reasons +
         "; it reports " + reports;
}

int32_t SocketErrorNumber(int16_t code) {
  return code < 0 ? static_cast<int32_t>(code) + 65536 : code;
}

std::string SocketErrorWords(int32_t number) {
  using namespace error_number;
  switch (number) {
    case kConnectionRefused:
      return "connection refused: nothing accepts connections on that port "
             "(is the scale's network module on, and is the port right?)";
    case kTimedOut:
      return "timed out: the host did not answer (check the address, the "
             "network and any firewall)";
    case kHostNotFound:
      return "host not found: the name does not resolve (check its spelling, "
             "or give the address)";
    case kHostNotFoundTryAgain:
      return "host not found for now: the name service did not answer (try "
             "again, or give the address)";
    case kHostUnreachable: return "no route to that host";
    case kNetworkUnreachable: return "the network is unreachable";
    case kNetworkDown: return "the network is down";
    case kConnectionReset: return "the scale reset the connection";
    case kConnectionAborted: return "the connection was aborted";
    case kNotConnected: return "the socket is not connected";
    case kAddressInUse:
      return "address in use: another program listens on that port";
    case kAddressNotAvailable:
      return "the address is not available on this machine";
    case kPermissionDenied:
      return "permission denied (ports below 1024 need privileges)";
    case kAddressFamilyNotSupported:
      return "that address family is not supported here";
    case kNoBufferSpace: return "out of buffers or descriptors";
    default: break;
  }
  const std::string text = ErrorText(number);
  return text.empty() ? "unknown socket error" : text;
}

std::string EventName(int16_t code) {
  switch (code) {
    case 1: return "weight";
    case 2: return "status";
    case 3: return "closed";
    case 4: return "timeout";
    case 5: return "serial-error";
    default: return "socket-error";
  }
}

std::string EventWords(int16_t code) {
  switch (code) {
    case 1: return "a weight arrived";
    case 2: return "a status arrived";
    case 3: return "the link was closed after three failed replies in a row";
    case 4: return "the scale did not answer within 3 seconds";
    case 5:
      return "serial line error (a break, a framing or parity error or an "
             "overrun: check the line settings and the cable)";
    default: {
      const int32_t number = SocketErrorNumber(code);
      return "socket error " + std::to_string(number) + ": " +
             SocketErrorWords(number);
    }
  }
}

}  // namespace kolvar::app
