/*
 * Converts a stored property value to the type that its destination needs. The numeric conversions
 * and the truth value share one path: the value is widened to a double first, and the target's own
 * function then rounds, range-checks or compares it. Text is a dead end on that path but accepted
 * by the text conversion, which formats numbers without going through the double. When the target
 * type is known only at run time, a sample value selects the conversion. No state is kept, and the
 * key serves only to name the property in an error.
 */
#include "control/property_conversion.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

#include "kolvar/error.h"

namespace kolvar {
namespace {

[[noreturn]] void Mismatch(const std::string& key, const char* wanted) {
  throw Error(error_number::kTypeMismatch,
              "Type mismatch: the stored value of \"" + key + "\" is text, " +
                  "where " + wanted + " belongs");
}

// Any stored number as a double; text is a mismatch.
double Number(const PropertyValue& value, const std::string& key,
              const char* wanted) {
  // A double holds each of these types exactly, so nothing is lost before the caller's range
  // check. True is -1 here, and so in every numeric target.
  if (const auto* b = std::get_if<bool>(&value)) return *b ? -1.0 : 0.0;
  if (const auto* i = std::get_if<int16_t>(&value)) return *i;
  if (const auto* l = std::get_if<int32_t>(&value)) return *l;
  if (const auto* f = std::get_if<float>(&value)) return *f;
  Mismatch(key, wanted);
}

template <typename T>
T ToInteger(const PropertyValue& value, const std::string& key,
            const char* wanted) {
  // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range
  // check: for 16 bits 32767.25 fits as 32767, while 32767.5 becomes 32768 and overflows.
  const double rounded = std::nearbyint(Number(value, key, wanted));
  // The negated form also catches a NaN, which fails both comparisons; casting it, or a number out
  // of range, to an integer would be undefined behaviour.
  if (!(rounded >= std::numeric_limits<T>::min() &&
        rounded <= std::numeric_limits<T>::max())) {
    throw Error(error_number::kOverflow, "Overflow: the stored value of \"" +
                                             key + "\" does not fit " + wanted);
  }
  return static_cast<T>(rounded);
}

}  // namespace

int16_t ToInt16(const PropertyValue& value, const std::string& key) {
  return ToInteger<int16_t>(value, key, "a 16-bit integer");
}

int32_t ToInt32(const PropertyValue& value, const std::string& key) {
  return ToInteger<int32_t>(value, key, "a 32-bit integer");
}

float ToSingle(const PropertyValue& value, const std::string& key) {
  const double number = Number(value, key, "a single-precision number");
  // An infinity or a NaN from the store is no value a property may hold.
  if (!(std::fabs(number) <= FLT_MAX)) {
    throw Error(error_number::kOverflow,
                "Overflow: the stored value of \"" + key + "\" " +
                    (std::isnan(number) ? "is not a number"
                                        : "does not fit single precision"));
  }
  // Large whole numbers may lose their last digits: 16777217 becomes 16777216.
  return static_cast<float>(number);
}

bool ToBoolean(const PropertyValue& value, const std::string& key) {
  // Nothing is rounded first, so 0.25 is true although ToInt16 would make it 0.
  return Number(value, key, "a truth value") != 0;
}

std::string SingleToText(float value) {
  char text[32];
  // to_chars writes no terminating null, so the length comes from result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string ToText(const PropertyValue& value, const std::string& key) {
  (void)key;
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  if (const auto* i = std::get_if<int16_t>(&value)) return std::to_string(*i);
  if (const auto* l = std::get_if<int32_t>(&value)) return std::to_string(*l);
  return SingleToText(std::get<float>(value));
}

PropertyValue ToTypeOf(const PropertyValue& value, const PropertyValue& like,
                       const std::string& key) {
  // Only the type held by like matters; its value is never read.
  return std::visit(
      [&](const auto& type) -> PropertyValue {
        using T = std::decay_t<decltype(type)>;
        if constexpr (std::is_same_v<T, bool>) {
          return ToBoolean(value, key);
        } else if constexpr (std::is_same_v<T, int16_t>) {
          return ToInt16(value, key);
        } else if constexpr (std::is_same_v<T, int32_t>) {
          return ToInt32(value, key);
        } else if constexpr (std::is_same_v<T, float>) {
          return ToSingle(value, key);
        } else {
          return ToText(value, key);
        }
      },
      like);
}

}  // namespace kolvar
