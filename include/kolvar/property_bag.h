#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "kolvar/export.h"

namespace kolvar {

// A typed value of the host's property store.
using PropertyValue = std::variant<bool, int16_t, int32_t, float, std::string>;

// The host's property store (PropertyBag). An absent key reads as the
// default given; a value equal to its default is not stored. Failures are
// thrown as kolvar::Error.
class KOLVAR_API PropertyBag {
 public:
  virtual ~PropertyBag();
  // Returns the stored value as stored (its type may differ from the
  // default's), or the default when the key is absent.
  virtual PropertyValue ReadProperty(const std::string& key,
                                     const PropertyValue& default_value) = 0;
  virtual void WriteProperty(const std::string& key, const PropertyValue& value,
                             const PropertyValue& default_value) = 0;
};

}  // namespace kolvar
