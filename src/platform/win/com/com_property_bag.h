// A container's IPropertyBag as the control's PropertyBag: what
// IPersistPropertyBag's Load and Save hand over. Keys, types, order and
// defaults are the control's own; a value equal to its default is not
// written, and an absent key reads as its default.
#pragma once

#include <ocidl.h>
#include <windows.h>

#include "kolvar/property_bag.h"

namespace kolvar::com {

class ComPropertyBag : public PropertyBag {
 public:
  ComPropertyBag(IPropertyBag& bag, IErrorLog* log) : bag_(bag), log_(log) {}

  PropertyValue ReadProperty(const std::string& key,
                             const PropertyValue& default_value) override;
  void WriteProperty(const std::string& key, const PropertyValue& value,
                     const PropertyValue& default_value) override;

 private:
  IPropertyBag& bag_;
  IErrorLog* log_;
};

}  // namespace kolvar::com
