/*
 * Builds and runs a modal About box from plain Win32 controls. ShowAboutDialog hands a Box on its
 * own stack to AboutProc, which keeps the pointer in DWLP_USER and calls Build on WM_INITDIALOG.
 * Build creates the controls at positions given in twips, puts in the real version text and lets
 * FitTexts widen the box where the texts need more room. The fonts and bitmaps the controls use
 * stay in the Box until WM_DESTROY deletes them.
 */
#include "about_dialog.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialog_template.h"
#include "module.h"
#include "pages/about_text.h"
#include "pages/twips_pixels.h"
#include "pictures.h"

namespace kolvar::com {
namespace {

namespace about = pages::about;
using pages::TwipsToPixels;

// The controls' identifiers, in the order they are made.
enum : WORD {
  // FitTexts walks the range from kImage1 to kPrototype, so a new control belongs between them.
  // kMaker0 to kMaker2 must stay consecutive, because Build adds an index to kMaker0. Starting at
  // 100 keeps clear of IDOK and IDCANCEL, which are 1 and 2.
  kImage1 = 100,
  kTitle,
  kVersion,
  kSerial,
  kTcp,
  kLine0,
  kImage2,
  kMaker0,
  kMaker1,
  kMaker2,
  kLegal,
  kLine1,
  kPrototype,
};

// The state of one showing: ShowAboutDialog sets the text, Build fills in the handles. It must
// outlive the dialog, which holds only a pointer to it.
struct Box {
  std::string version;
  HFONT title_font = nullptr;
  HFONT version_font = nullptr;
  std::vector<HBITMAP> bitmaps;
};

COLORREF Rgb(about::Colour c) { return RGB(c.red, c.green, c.blue); }

// A font of that many points at the screen's resolution.
HFONT Font(HWND dialog, double points, bool bold) {
  HDC dc = GetDC(dialog);
  // A negative height asks for the character height without internal leading, which is what a
  // point size means. Adding 0.5 rounds to the nearest pixel: 12 points at 96 dpi give 12 * 96 /
  // 72 = 16, so -16.
  const int height =
      -static_cast<int>(points * GetDeviceCaps(dc, LOGPIXELSY) / 72.0 + 0.5);
  ReleaseDC(dialog, dc);
  return CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                     FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
}

SIZE TextSize(HWND window, const std::wstring& text) {
  HDC dc = GetDC(window);
  // A fresh DC carries the system font, so the window's own font is selected first or the text
  // would be measured in the wrong one. The old font goes back before the DC is released.
  HGDIOBJ old = SelectObject(
      dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size;
}

// A label as wide as its text, at (left, top) in twips.
HWND Label(HWND dialog, WORD id, const std::string& text, int left, int top,
           HFONT font = nullptr) {
  const std::wstring wide = Wide(text);
  // Made 1 by 1 pixel, since the size is known only once the font is set. SS_NOPREFIX shows an
  // ampersand as it is instead of underlining the next letter.
  HWND label = CreateWindowExW(
      0, L"STATIC", wide.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
      TwipsToPixels(left), TwipsToPixels(top), 1, 1, dialog,
      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), Module(), nullptr);
  SendMessageW(label, WM_SETFONT,
               reinterpret_cast<WPARAM>(
                   font != nullptr ? font
                                   : reinterpret_cast<HFONT>(SendMessageW(
                                         dialog, WM_GETFONT, 0, 0))),
               FALSE);
  const SIZE size = TextSize(label, wide);
  SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER);
  return label;
}

void Picture(HWND dialog, Box& box, WORD id, const PictureTable& picture,
             int left, int top) {
  HBITMAP bitmap = PictureBitmap(picture, GetSysColor(COLOR_BTNFACE));
  // The static control does not take over deleting the bitmap, so the Box keeps the handle for
  // WM_DESTROY.
  box.bitmaps.push_back(bitmap);
  HWND image = CreateWindowExW(
      0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP,
      TwipsToPixels(left), TwipsToPixels(top), picture.width, picture.height,
      dialog, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), Module(),
      nullptr);
  SendMessageW(image, STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(bitmap));
}

// A separator of one pixel in the text colour.
void Line(HWND dialog, WORD id, int top) {
  CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_BLACKRECT,
                  TwipsToPixels(about::kLineLeft), TwipsToPixels(top),
                  TwipsToPixels(about::kLineRight - about::kLineLeft), 1,
                  dialog, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                  Module(), nullptr);
}

RECT Placed(HWND dialog, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  // A RECT is laid out as two POINTs, so one call maps both corners from screen to the dialog's
  // client coordinates.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// As the Qt box: in the font it was drawn for nothing moves; a wider one
// keeps the version clear of the title and widens the box to its longest
// line, the lines and the button following the right edge.
void FitTexts(HWND dialog) {
  const RECT title = Placed(dialog, GetDlgItem(dialog, kTitle));
  HWND version = GetDlgItem(dialog, kVersion);
  const RECT at = Placed(dialog, version);
  // The version moves only when the title plus the gap passes its design place. With a design left
  // of 200 and a gap of 10 pixels, a title ending at 180 leaves it at 200, and one ending at 205
  // moves it to 215.
  const int left =
      std::max<int>(TwipsToPixels(about::kVersionLeft),
                    title.right + TwipsToPixels(about::kVersionGap));
  SetWindowPos(version, nullptr, left, at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  const int margin = TwipsToPixels(about::kWidth - about::kLineRight);
  int right = 0;
  for (WORD id = kImage1; id <= kPrototype; ++id) {
    HWND child = GetDlgItem(dialog, id);
    // The control's own style bit is read because IsWindowVisible also depends on the dialog,
    // which is not yet shown during WM_INITDIALOG. The test leaves out the hidden kPrototype; the
    // lines are left out because their length follows from the width found here.
    if (child == nullptr || !(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) ||
        id == kLine0 || id == kLine1) {
      continue;
    }
    right = std::max<int>(right, Placed(dialog, child).right);
  }
  // The design width is the minimum. If it is 400 pixels, the margin 10 and the widest text ends
  // at 420, the box becomes 430 wide, and a line starting at 10 becomes 430 - 10 - 10 = 410 long,
  // ending at 420.
  const int width = std::max(TwipsToPixels(about::kWidth), right + margin);
  for (WORD id : {kLine0, kLine1}) {
    HWND line = GetDlgItem(dialog, id);
    const RECT r = Placed(dialog, line);
    SetWindowPos(line, nullptr, 0, 0, width - margin - r.left, 1,
                 SWP_NOMOVE | SWP_NOZORDER);
  }
  const int button_margin =
      TwipsToPixels(about::kWidth - about::kOkLeft - about::kOkWidth);
  const int button_width = TwipsToPixels(about::kOkWidth);
  SetWindowPos(GetDlgItem(dialog, IDOK), nullptr,
               width - button_margin - button_width,
               TwipsToPixels(about::kOkTop), button_width,
               TwipsToPixels(about::kOkHeight), SWP_NOZORDER);
  // Width and height so far are those of the client area; the styles add the border and caption to
  // get the outer size SetWindowPos takes.
  RECT frame{0, 0, width, TwipsToPixels(about::kHeight)};
  AdjustWindowRectEx(
      &frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
      static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left,
               frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
}

void Build(HWND dialog, Box& box) {
  SetWindowTextW(dialog, Wide(about::kCaption).c_str());
  box.title_font = Font(dialog, about::kLargePoints, true);
  box.version_font = Font(dialog, about::kLargePoints, false);
  Picture(dialog, box, kImage1, SmallPicture(), about::kImage1Left,
          about::kImage1Top);
  Label(dialog, kTitle, about::kTitle, about::kTitleLeft, about::kTitleTop,
        box.title_font);
  Label(dialog, kVersion, about::kVersionPlaceholder, about::kVersionLeft,
        about::kVersionTop, box.version_font);
  Label(dialog, kSerial, about::kSerialLine, about::kSerialLeft,
        about::kSerialTop);
  Label(dialog, kTcp, about::kTcpLine, about::kTcpLeft, about::kTcpTop);
  Line(dialog, kLine0, about::kLineTops[0]);
  Picture(dialog, box, kImage2, LogoPicture(), about::kImage2Left,
          about::kImage2Top);
  const char* makers[] = {about::kMakerLines[0], about::kMakerLines[1],
                          about::kWindowsMakerLine};
  for (WORD i = 0; i < 3; ++i) {
    Label(dialog, static_cast<WORD>(kMaker0 + i), makers[i], about::kMakerLeft,
          about::kMakerTops[i]);
  }
  Label(dialog, kLegal, about::kLegalNotice, about::kLegalLeft,
        about::kLegalTop);
  Line(dialog, kLine1, about::kLineTops[1]);
  // A released build, so not shown.
  ShowWindow(Label(dialog, kPrototype, about::kPrototype, about::kPrototypeLeft,
                   about::kPrototypeTop),
             SW_HIDE);
  HWND ok = CreateWindowExW(
      0, L"BUTTON", Wide(about::kOk).c_str(),
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 1, 1, dialog,
      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDOK)), Module(), nullptr);
  SendMessageW(ok, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  // Loading the box: the version text in place of "ver".
  const std::wstring version = Wide(box.version);
  HWND label = GetDlgItem(dialog, kVersion);
  SetWindowTextW(label, version.c_str());
  const SIZE size = TextSize(label, version);
  SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER);
  // Comes after the version has its final text and size, because it measures the controls as they
  // stand.
  FitTexts(dialog);
  SetFocus(ok);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  // Null until WM_INITDIALOG stores it. Some messages arrive earlier, hence the check in
  // WM_DESTROY.
  auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, l);
      Build(dialog, *reinterpret_cast<Box*>(l));
      return FALSE;  // the focus is set
    case WM_CTLCOLORSTATIC: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(l));
      auto dc = reinterpret_cast<HDC>(w);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, id == kVersion     ? Rgb(about::kVersionColour)
                       : id == kLegal     ? Rgb(about::kLegalColour)
                       : id == kPrototype ? Rgb(about::kPrototypeColour)
                                          : GetSysColor(COLOR_WINDOWTEXT));
      // Windows owns a system colour brush, so nothing has to delete it.
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_COMMAND:
      // IDCANCEL comes from Esc and the caption's close button, though the box has no Cancel
      // button. Both end with IDOK, which is 1, so ShowAboutDialog can take 0 and -1 as failure.
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (box != nullptr) {
        for (HBITMAP bitmap : box->bitmaps) DeleteObject(bitmap);
        DeleteObject(box->title_font);
        DeleteObject(box->version_font);
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

void ShowAboutDialog(const std::string& version_text) {
  // The controls are placed in pixels when the box opens; the template
  // gives only the frame and the font.
  DialogTemplate form(
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 10, 10,
      L"MS Sans Serif", 8);
  Box box;
  box.version = version_text;
  const INT_PTR result =
      DialogBoxIndirectParamW(Module(), form.Get(), nullptr, &AboutProc,
                              reinterpret_cast<LPARAM>(&box));
  if (result == -1 || result == 0) {
    throw std::runtime_error("The About box cannot be shown (Windows error " +
                             std::to_string(GetLastError()) + ")");
  }
}

}  // namespace kolvar::com
