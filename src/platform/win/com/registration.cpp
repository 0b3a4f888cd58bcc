/*
 * Writes and removes the registry keys through which COM finds the control, its property pages and
 * its type library. RegisterServer loads the type library, then has WriteClass fill the machine's
 * classes or, when access is denied, the user's, and registers the library for the same scope. Any
 * failure after the library is loaded ends in UnregisterServer, which clears both places. The
 * writing helpers pass Win32 status codes up, and the two entry points return HRESULTs.
 */
#include "registration.h"

#include <oleauto.h>

#include <string>
#include <tuple>

#include "kolvar_ocx.h"
#include "module.h"
#include "ole_embedding.h"
#include "page_ids.h"

// In oleaut32 since Vista, not declared by the mingw-w64 headers.
extern "C" HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* library,
                                                 OLECHAR* path,
                                                 OLECHAR* help_folder);
extern "C" HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID library, WORD major,
                                                   WORD minor, LCID locale,
                                                   SYSKIND kind);

namespace kolvar::com {
namespace {

constexpr wchar_t kDescription[] = L"Kolvar scale communications control";
// Relative to a root key: the same path is opened under HKEY_LOCAL_MACHINE and under
// HKEY_CURRENT_USER.
constexpr wchar_t kMachineClasses[] = L"Software\\Classes";

// Controls, {40FC6ED4-2438-11CF-A3DB-080036F12502}.
constexpr GUID kControlCategory = {
    0x40fc6ed4,
    0x2438,
    0x11cf,
    {0xa3, 0xdb, 0x08, 0x00, 0x36, 0xf1, 0x25, 0x02}};

// The registry holds the status bits as decimal text. The flags of kMiscStatus, 0x1, 0x10, 0x80,
// 0x100 and 0x20000, give "131473".
std::wstring MiscStatusText() {
  const DWORD status = kMiscStatus;
  return std::to_wstring(status);
}

// A GUID in braces takes 38 characters, and the terminating null makes 39; a smaller buffer would
// make StringFromGUID2 fail.
std::wstring GuidText(REFGUID guid) {
  wchar_t text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

// Writes one key's values under root; an empty name is the default value.
LONG SetValue(HKEY root, const std::wstring& path, const wchar_t* name,
              const std::wstring& value) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // The size is in bytes and counts the terminating null: "1.0" is stored as (3 + 1) * 2 = 8
  // bytes.
  status = RegSetValueExW(
      key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status;
}

// Writes under an open Classes key and stops at the first value that fails. Keys written before
// that stay, so the caller has to clean up.
LONG WriteClass(HKEY classes) {
  const std::wstring clsid = L"CLSID\\" + GuidText(CLSID_Kolvar);
  const std::wstring clsid_text = GuidText(CLSID_Kolvar);
  // Each entry is a key path, a value name (null for the default value) and the text. Under
  // MiscStatus, "1" is the content aspect, and the plain key's "0" answers for the other aspects.
  // The number under Verb has to stay equal to kAboutVerb, which is what a container passes to
  // DoVerb.
  const std::pair<std::wstring, std::pair<const wchar_t*, std::wstring>>
      values[] = {
          {clsid, {nullptr, kDescription}},
          {clsid + L"\\InprocServer32", {nullptr, ModulePath()}},
          {clsid + L"\\InprocServer32", {L"ThreadingModel", L"Apartment"}},
          {clsid + L"\\ProgID", {nullptr, kVersionedProgId}},
          {clsid + L"\\VersionIndependentProgID", {nullptr, kProgId}},
          {clsid + L"\\TypeLib", {nullptr, GuidText(LIBID_Kolvar_OCX)}},
          {clsid + L"\\Version", {nullptr, L"1.0"}},
          {clsid + L"\\Programmable", {nullptr, L""}},
          // An embeddable control: form designers list it by these.
          {clsid + L"\\Control", {nullptr, L""}},
          {clsid + L"\\MiscStatus", {nullptr, L"0"}},
          {clsid + L"\\MiscStatus\\1", {nullptr, MiscStatusText()}},
          {clsid + L"\\Verb\\1", {nullptr, L"&About Kolvar...,0,2"}},
          {clsid + L"\\Implemented Categories\\" + GuidText(kControlCategory),
           {nullptr, L""}},
          {kProgId, {nullptr, kDescription}},
          {std::wstring(kProgId) + L"\\CLSID", {nullptr, clsid_text}},
          {std::wstring(kProgId) + L"\\CurVer", {nullptr, kVersionedProgId}},
          {kVersionedProgId, {nullptr, kDescription}},
          {std::wstring(kVersionedProgId) + L"\\CLSID", {nullptr, clsid_text}},
      };
  for (const auto& [path, value] : values) {
    const LONG status = SetValue(classes, path, value.first, value.second);
    if (status != ERROR_SUCCESS) return status;
  }
  // The property pages, served by this DLL too.
  const wchar_t* page_names[] = {
      L"Kolvar CommPort page", L"Kolvar WtNotify page",
      L"Kolvar StatNotify page", L"Kolvar Updates page"};
  // Names and class identifiers are paired by index, so page_names has to keep the order and
  // length of kPageIds.
  for (int i = 0; i < kPageCount; ++i) {
    const std::wstring page = L"CLSID\\" + GuidText(*kPageIds[i]);
    using Value = std::tuple<std::wstring, const wchar_t*, std::wstring>;
    for (const auto& [path, name, value] :
         {Value{page, nullptr, page_names[i]},
          Value{page + L"\\InprocServer32", nullptr, ModulePath()},
          Value{page + L"\\InprocServer32", L"ThreadingModel", L"Apartment"}}) {
      const LONG status = SetValue(classes, path, name, value);
      if (status != ERROR_SUCCESS) return status;
    }
  }
  return ERROR_SUCCESS;
}

// A ProgID key is removed only while it names this class.
bool NamesThisClass(HKEY classes, const wchar_t* prog_id) {
  // Room for the 38 characters of a GUID. A missing key, a value of another type or a longer text
  // makes the read fail, and the ProgID then counts as another class's and is kept.
  wchar_t text[64] = {};
  DWORD size = sizeof(text);
  const std::wstring path = std::wstring(prog_id) + L"\\CLSID";
  if (RegGetValueW(classes, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text,
                   &size) != ERROR_SUCCESS) {
    return false;
  }
  return GuidText(CLSID_Kolvar) == text;
}

// Deletes whole trees, subkeys included. The results are ignored, so a key that is already gone
// doesn't keep the others from being removed. Only the ProgIDs need the ownership test; the CLSID
// keys are named by this control's own identifiers.
void RemoveClass(HKEY classes) {
  for (const wchar_t* prog_id : {kProgId, kVersionedProgId}) {
    if (NamesThisClass(classes, prog_id)) RegDeleteTreeW(classes, prog_id);
  }
  const std::wstring clsid = L"CLSID\\" + GuidText(CLSID_Kolvar);
  RegDeleteTreeW(classes, clsid.c_str());
  for (const CLSID* page : kPageIds) {
    RegDeleteTreeW(classes, (L"CLSID\\" + GuidText(*page)).c_str());
  }
}

// Access denied, status 5, becomes 0x80070005.
HRESULT FromStatus(LONG status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

}  // namespace

HRESULT RegisterServer() {
  ITypeLib* library = nullptr;
  // Comes before any registry write, so a type library that can't be loaded leaves the registry as
  // it was.
  HRESULT hr = TypeLibrary(&library);
  if (FAILED(hr)) return hr;
  const std::wstring path = ModulePath();

  HKEY machine = nullptr;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineClasses, 0, nullptr,
                                0, KEY_WRITE, nullptr, &machine, nullptr);
  // From here status tells of both the opening of the key and the writing of the class, so a
  // denial at either step leads to the user's classes below.
  if (status == ERROR_SUCCESS) {
    status = WriteClass(machine);
    RegCloseKey(machine);
  }
  if (status == ERROR_SUCCESS) {
    // A failure here doesn't lead to the per-user branch; it goes into hr and is undone below.
    hr = RegisterTypeLib(library, const_cast<LPOLESTR>(path.c_str()), nullptr);
  } else if (status == ERROR_ACCESS_DENIED) {
    // No right to the machine's classes: this user's.
    HKEY user = nullptr;
    status = RegCreateKeyExW(HKEY_CURRENT_USER, kMachineClasses, 0, nullptr, 0,
                             KEY_WRITE, nullptr, &user, nullptr);
    if (status == ERROR_SUCCESS) {
      status = WriteClass(user);
      RegCloseKey(user);
    }
    hr = FromStatus(status);
    // The library is registered for the user only once the class keys are in place.
    if (SUCCEEDED(hr)) {
      hr = RegisterTypeLibForUser(library, const_cast<LPOLESTR>(path.c_str()),
                                  nullptr);
    }
  } else {
    hr = FromStatus(status);
  }
  library->Release();
  // The result of the cleanup is dropped, so the caller gets the error that stopped the
  // registration.
  if (FAILED(hr)) UnregisterServer();
  return hr;
}

HRESULT UnregisterServer() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    HKEY classes = nullptr;
    // Opens without creating. Read access serves the ProgID test, write access the deletions; a
    // root that doesn't grant both is passed over, so a process without rights to the machine's
    // classes still clears the user's.
    if (RegOpenKeyExW(root, kMachineClasses, 0, KEY_READ | KEY_WRITE,
                      &classes) == ERROR_SUCCESS) {
      RemoveClass(classes);
      RegCloseKey(classes);
    }
  }
  // Each removes the library's key and its interfaces' keys, where they
  // are; a library that is not registered there is no failure.
  UnRegisterTypeLib(LIBID_Kolvar_OCX, 1, 0, LOCALE_NEUTRAL, SYS_WIN64);
  UnRegisterTypeLibForUser(LIBID_Kolvar_OCX, 1, 0, LOCALE_NEUTRAL, SYS_WIN64);
  // Success whatever was found, so unregistering twice, or after a partial registration, is no
  // error.
  return S_OK;
}

}  // namespace kolvar::com
