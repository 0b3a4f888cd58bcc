/*
 * Builds a DLGTEMPLATE as a run of WORDs: the header, then one record for each Add, with strings
 * stored inline. Add can move the buffer, so a pointer from Get holds only until the next Add. The
 * text conversions for the pages are here too.
 */
#include "dialog_template.h"

#include <cstring>

namespace kolvar::com {

DialogTemplate::DialogTemplate(DWORD style, short cx, short cy,
                               const wchar_t* font, WORD points) {
  DLGTEMPLATE head{};
  // DS_SETFONT makes Windows read the point size and font name that follow the title; without it
  // they would be taken for the first item.
  head.style = style | DS_SETFONT;
  head.cx = cx;
  head.cy = cy;
  words_.resize(sizeof head / sizeof(WORD));
  std::memcpy(words_.data(), &head, sizeof head);
  words_.push_back(0);  // no menu
  words_.push_back(0);  // the standard class
  words_.push_back(0);  // no title
  words_.push_back(points);
  Text(font);
}

void DialogTemplate::Align() {
  // Each item starts on a DWORD.
  if (words_.size() % 2 != 0) words_.push_back(0);
}

void DialogTemplate::Text(const std::wstring& text) {
  for (wchar_t c : text) words_.push_back(static_cast<WORD>(c));
  words_.push_back(0);
}

void DialogTemplate::Add(WORD id, const wchar_t* window_class,
                         const std::wstring& text, DWORD style, short x,
                         short y, short cx, short cy) {
  // With "MS Sans Serif" the header part takes 27 WORDs, so one zero is added and the first item
  // starts at WORD 28.
  Align();
  DLGITEMTEMPLATE item{};
  item.style = style | WS_CHILD;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  item.id = id;
  const size_t at = words_.size();
  words_.resize(at + sizeof item / sizeof(WORD));
  std::memcpy(words_.data() + at, &item, sizeof item);
  Text(window_class);
  Text(text);
  words_.push_back(0);  // no creation data
  // The item count in the header must match the records, so it is copied out, raised and copied
  // back.
  DLGTEMPLATE head;
  std::memcpy(&head, words_.data(), sizeof head);
  ++head.cdit;
  std::memcpy(words_.data(), &head, sizeof head);
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  // The first call only measures, the second converts. The length is passed explicitly, so no
  // terminator is counted; empty text returns earlier because Windows rejects a zero length.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      narrow.data(), n, nullptr, nullptr);
  return narrow;
}

}  // namespace kolvar::com
