// The control's settings and last decoded state in the host's property
// store, key by key in the order of the member table.

#include "control/kolvar_impl.h"
#include "control/member_table.h"
#include "control/property_conversion.h"

namespace kolvar {

void Kolvar::Impl::InitProperties() {
  for (const MemberRow* row : StoredRows()) {
    const StoredValue& s = row->stored;
    if (s.load != nullptr && !s.in_component) s.load(*this, s.default_value);
  }
}

// Each value is put in place before the next key is read, fields directly
// and link settings straight into their components: no PropertyChanged, no
// link-state check, and no link opened.
void Kolvar::Impl::ReadProperties(PropertyBag& bag) {
  for (const MemberRow* row : StoredRows()) {
    const StoredValue& s = row->stored;
    if (s.load == nullptr) continue;
    const std::string key(s.key);
    s.load(*this, ToTypeOf(bag.ReadProperty(key, s.default_value),
                           s.default_value, key));
  }
}

void Kolvar::Impl::WriteProperties(PropertyBag& bag) const {
  for (const MemberRow* row : StoredRows()) {
    const StoredValue& s = row->stored;
    bag.WriteProperty(std::string(s.key), s.save(*this), s.default_value);
  }
}

// A new instance's link components start at their stored defaults.
void Kolvar::Impl::ApplyComponentDefaults() {
  for (const MemberRow* row : StoredRows()) {
    const StoredValue& s = row->stored;
    if (s.load != nullptr && s.in_component) s.load(*this, s.default_value);
  }
}

}  // namespace kolvar
