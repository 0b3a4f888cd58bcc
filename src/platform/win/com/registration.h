// Self-registration: the class, its ProgIDs and the type library, per
// machine (HKLM\Software\Classes) when the process may write there and per
// user (HKCU\Software\Classes) otherwise. Unregistration removes those keys
// from either place, and nothing else.
#pragma once

#include <windows.h>

namespace kolvar::com {

// As scripts write it: CreateObject("Kolvar.Kolvar").
inline constexpr wchar_t kProgId[] = L"Kolvar.Kolvar";
inline constexpr wchar_t kVersionedProgId[] = L"Kolvar.Kolvar.1";

HRESULT RegisterServer();
HRESULT UnregisterServer();

}  // namespace kolvar::com
