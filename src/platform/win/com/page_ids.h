// The control's four property pages by class, in the order the control
// offers them (the type library's pinned CLSID_CommPort ... CLSID_Updates),
// and the private identifier that gives a page the object behind a
// selected control.
#pragma once

#include <guiddef.h>

#include "kolvar_ocx.h"

namespace kolvar::com {

inline const CLSID* const kPageIds[] = {&CLSID_CommPort, &CLSID_WtNotify,
                                        &CLSID_StatNotify, &CLSID_Updates};
inline constexpr int kPageCount = 4;

// Answered only by the control's own object, inside this DLL: the pointer
// it gives is the KolvarObject itself, with a reference.
// {5C0E8A31-6D2B-4F47-9E1A-3B7C2D9F0A64}
inline constexpr GUID kKolvarObjectId = {
    0x5c0e8a31,
    0x6d2b,
    0x4f47,
    {0x9e, 0x1a, 0x3b, 0x7c, 0x2d, 0x9f, 0x0a, 0x64}};

}  // namespace kolvar::com
