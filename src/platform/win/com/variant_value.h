// Automation's VARIANT and the by-name interface's Value, both ways: what a
// script passes in (by value or by reference, in whatever subtype it holds)
// and what a member hands back, in the member's own type.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include "kolvar/automation.h"

namespace kolvar::com {

// A by-reference VARIANT is read through; a subtype the by-name interface
// has no form for is converted to a number or a text first. Throws
// kolvar::Error 13 when it cannot be.
Value FromVariant(const VARIANT& variant);

// The value in the member's own type: VT_BOOL (True is -1), VT_I2, VT_I4,
// VT_R4 or VT_BSTR. *out must be empty or cleared.
HRESULT ToVariant(const Value& value, ValueType type, VARIANT* out);

// Writes a by-reference argument back: into the VARIANT that a
// VT_BYREF | VT_VARIANT points at (as VBScript and VBA pass it), or into a
// by-reference of an exact type, converted to it. A by-value argument
// stays as it was.
HRESULT WriteBack(const Value& value, ValueType type, VARIANT* argument);

// The reverse of Value's string: BSTRs are UTF-16, Values UTF-8.
BSTR ToBstr(std::string_view text);

}  // namespace kolvar::com
