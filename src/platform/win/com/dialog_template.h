// A dialog template built in memory: the property pages are dialogs laid
// out in dialog units, which follow the dialog's font.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kolvar::com {

class DialogTemplate {
 public:
  // A dialog of cx by cy dialog units in the named font.
  DialogTemplate(DWORD style, short cx, short cy, const wchar_t* font,
                 WORD points);
  // One control of a window class given by name ("BUTTON", "EDIT", ...).
  void Add(WORD id, const wchar_t* window_class, const std::wstring& text,
           DWORD style, short x, short y, short cx, short cy);
  const DLGTEMPLATE* Get() const {
    return reinterpret_cast<const DLGTEMPLATE*>(words_.data());
  }

 private:
  void Align();
  void Text(const std::wstring& text);

  std::vector<WORD> words_;
};

// ASCII or UTF-8 text as Windows takes it.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace kolvar::com
