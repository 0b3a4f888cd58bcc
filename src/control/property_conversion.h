#pragma once

#include <cstdint>
#include <string>

#include "kolvar/property_bag.h"

namespace kolvar {

// A stored value converted to the type of its destination. Numbers convert
// between widths (a fraction rounds half to even; a number outside the
// destination's range, an infinity or a NaN overflows), truth values read
// as -1 and 0, and a number becomes its decimal text; a text never becomes
// a number (type mismatch). Failures throw kolvar::Error naming the key.
int16_t ToInt16(const PropertyValue& value, const std::string& key);
int32_t ToInt32(const PropertyValue& value, const std::string& key);
float ToSingle(const PropertyValue& value, const std::string& key);
bool ToBoolean(const PropertyValue& value, const std::string& key);
std::string ToText(const PropertyValue& value, const std::string& key);
// Converted to the type that like holds.
PropertyValue ToTypeOf(const PropertyValue& value, const PropertyValue& like,
                       const std::string& key);

// Shortest decimal text that reads back as the same single.
std::string SingleToText(float value);

}  // namespace kolvar
