/*
 * Runs a property page as a child dialog inside a property frame. The frame gives a site and the
 * selected controls, activates the page and later calls Apply; these calls reach the derived page
 * through its Layout, Prepare, Load and ApplyTo. Edits travel the other way, from Proc to Command,
 * and SetChanged passes the first one on to the site. dialog_ is null while no dialog is up.
 * SetObjects may come before or after Activate: whichever comes second loads the fields.
 */
#include "com_property_page.h"

#include <new>

#include "kolvar_object.h"
#include "module.h"
#include "page_controls.h"
#include "page_ids.h"

namespace kolvar::com {
namespace {

// Room under the fields for the error line.
constexpr short kErrorLines = 20;

}  // namespace

ComPropertyPage::ComPropertyPage(const pages::PageName& name, short width,
                                 short height)
    : name_(name), width_(width), height_(height) {
  AddObject();
}

ComPropertyPage::~ComPropertyPage() {
  // The window goes first, since its procedure still points at this page; ReleaseObject comes
  // last, pairing the constructor's AddObject.
  Deactivate();
  ReleaseObjects();
  if (site_ != nullptr) site_->Release();
  ReleaseObject();
}

STDMETHODIMP ComPropertyPage::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyPage)) {
    *out = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ComPropertyPage::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) ComPropertyPage::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP ComPropertyPage::SetPageSite(IPropertyPageSite* site) {
  // The new site is held before the old one is let go, so setting the same site again cannot drop
  // its count to zero in between.
  if (site != nullptr) site->AddRef();
  if (site_ != nullptr) site_->Release();
  site_ = site;
  return S_OK;
}

// Activate and GetPageInfo both build from here, so the size reported to the frame matches the
// dialog it later gets. A page 100 units high makes a dialog of 120, with the error line starting
// at 100 and 18 high.
DialogTemplate ComPropertyPage::Template(DWORD style) {
  DialogTemplate dialog(style, width_,
                        static_cast<short>(height_ + kErrorLines),
                        L"MS Sans Serif", 8);
  Layout(dialog);
  // Made without WS_VISIBLE, so the line stays hidden until ShowError has text for it.
  dialog.Add(page_controls::lblApplyError, L"STATIC", L"",
             SS_LEFT | SS_NOPREFIX, 7, static_cast<short>(height_),
             static_cast<short>(width_ - 14), kErrorLines - 2);
  return dialog;
}

STDMETHODIMP ComPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  if (rect == nullptr) return E_POINTER;
  if (dialog_ != nullptr) return E_UNEXPECTED;
  const DialogTemplate form = Template(WS_CHILD | DS_CONTROL | WS_CLIPSIBLINGS);
  dialog_ = CreateDialogIndirectParamW(Module(), form.Get(), parent, &Proc,
                                       reinterpret_cast<LPARAM>(this));
  if (dialog_ == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  // Command is held back only while Prepare runs. LoadSelection follows it because Load needs
  // controls that are already filled in, and the dialog stays invisible until the frame calls
  // Show.
  preparing_ = true;
  Prepare();
  preparing_ = false;
  LoadSelection();
  Move(rect);
  return S_OK;
}

STDMETHODIMP ComPropertyPage::Deactivate() {
  if (dialog_ != nullptr) {
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
  return S_OK;
}

STDMETHODIMP ComPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (info == nullptr) return E_POINTER;
  // The page's size in pixels, in its own font: measured on a hidden
  // dialog of the same template.
  const DialogTemplate form = Template(WS_POPUP);
  // The zero parameter leaves the probe without a page, so Proc passes none of its notices to
  // Command. Without WS_VISIBLE it never appears on screen.
  HWND probe =
      CreateDialogIndirectParamW(Module(), form.Get(), nullptr, &Proc, 0);
  RECT size{0, 0, width_, static_cast<short>(height_ + kErrorLines)};
  if (probe != nullptr) {
    // Turns dialog units into pixels in place. If the probe could not be made, the size stays in
    // dialog units as a rough answer.
    MapDialogRect(probe, &size);
    DestroyWindow(probe);
  }
  const std::wstring caption = Wide(name_.caption);
  info->cb = sizeof *info;
  // The frame frees the title, so it has to come from the COM task allocator; the extra character
  // is the terminator.
  info->pszTitle = static_cast<LPOLESTR>(
      CoTaskMemAlloc((caption.size() + 1) * sizeof(wchar_t)));
  if (info->pszTitle == nullptr) return E_OUTOFMEMORY;
  lstrcpyW(info->pszTitle, caption.c_str());
  info->size = {size.right, size.bottom};
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

void ComPropertyPage::ReleaseObjects() {
  for (KolvarObject* object : objects_) object->Release();
  objects_.clear();
}

// Takes all the objects or none. If one of three is not this control's own class, the references
// already gained are released, the earlier selection stays, and the call fails. A count of zero
// just clears the selection.
STDMETHODIMP ComPropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count > 0 && objects == nullptr) return E_POINTER;
  std::vector<KolvarObject*> chosen;
  for (ULONG i = 0; i < count; ++i) {
    void* object = nullptr;
    if (objects[i] != nullptr &&
        SUCCEEDED(objects[i]->QueryInterface(kKolvarObjectId, &object))) {
      // For this id KolvarObject's QueryInterface returns the object's own address, not an
      // interface, so the cast from void* is exact. The reference it added now belongs to the
      // list.
      chosen.push_back(static_cast<KolvarObject*>(object));
    }
  }
  if (count > 0 && chosen.size() != count) {
    for (KolvarObject* object : chosen) object->Release();
    return E_NOINTERFACE;
  }
  ReleaseObjects();
  objects_ = std::move(chosen);
  if (dialog_ != nullptr) LoadSelection();
  return S_OK;
}

// SelectionChanged: item 0 shown. A control that cannot be read leaves the
// page as it was, with the reason on its error line.
void ComPropertyPage::LoadSelection() {
  if (objects_.empty() || dialog_ == nullptr) return;
  try {
    // PageControl can throw too, when the control's settings cannot be set up; that also ends on
    // the error line.
    Load(objects_.front()->PageControl());
    ShowError({});
  } catch (const std::exception& e) {
    ShowError(std::string(name_.caption) + ": " + e.what());
  }
}

STDMETHODIMP ComPropertyPage::Show(UINT command) {
  if (dialog_ == nullptr) return E_UNEXPECTED;
  ShowWindow(dialog_, static_cast<int>(command));
  return S_OK;
}

STDMETHODIMP ComPropertyPage::Move(LPCRECT rect) {
  if (rect == nullptr) return E_POINTER;
  if (dialog_ == nullptr) return E_UNEXPECTED;
  MoveWindow(dialog_, rect->left, rect->top, rect->right - rect->left,
             rect->bottom - rect->top, TRUE);
  return S_OK;
}

STDMETHODIMP ComPropertyPage::IsPageDirty() {
  return changed_ ? S_OK : S_FALSE;
}

// The sheet's ApplyChanges. An error ends it at its field: the focus goes
// there, the page's error line says why, and the page stays changed so
// that Apply can be tried again.
STDMETHODIMP ComPropertyPage::Apply() {
  if (!changed_) return S_OK;
  std::vector<Kolvar*> controls;
  try {
    // Every control is fetched before ApplyTo writes to any, so one that cannot be set up stops
    // the whole apply.
    for (KolvarObject* object : objects_) {
      controls.push_back(&object->PageControl());
    }
    ApplyTo(controls);
  } catch (const pages::FieldError& e) {
    if (dialog_ != nullptr) SetFocus(Item(FieldControl(e.field())));
    ShowError(std::string(name_.caption) + ": " + e.what());
    return E_FAIL;
  } catch (const std::exception& e) {
    ShowError(std::string(name_.caption) + ": " + e.what());
    return E_FAIL;
  }
  ShowError({});
  changed_ = false;
  return S_OK;
}

STDMETHODIMP ComPropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP ComPropertyPage::TranslateAccelerator(MSG* message) {
  if (message == nullptr) return E_POINTER;
  // S_OK tells the frame that the dialog consumed the key, such as Tab; S_FALSE leaves the message
  // to the frame.
  return dialog_ != nullptr && IsDialogMessageW(dialog_, message) ? S_OK
                                                                  : S_FALSE;
}

// Only the step from unchanged to changed is reported: typing three letters notifies the site
// once. After a successful Apply has cleared changed_, the next edit notifies again.
void ComPropertyPage::SetChanged(bool changed) {
  const bool was = changed_;
  changed_ = changed;
  if (changed && !was && site_ != nullptr) {
    site_->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
  }
}

std::string ComPropertyPage::Text(WORD id) const {
  HWND item = Item(id);
  // The buffer has room for the terminator, and the text is then cut to what was really copied:
  // "abc" takes 4 characters and is resized to 3.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
  text.resize(static_cast<size_t>(
      GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

void ComPropertyPage::SetText(WORD id, const std::string& text) {
  SetWindowTextW(Item(id), Wide(text).c_str());
}

void ComPropertyPage::ShowError(const std::string& text) {
  if (dialog_ == nullptr) return;
  SetText(page_controls::lblApplyError, text);
  ShowWindow(Item(page_controls::lblApplyError),
             text.empty() ? SW_HIDE : SW_SHOWNA);
}

INT_PTR CALLBACK ComPropertyPage::Proc(HWND dialog, UINT message, WPARAM w,
                                       LPARAM l) {
  auto* page =
      reinterpret_cast<ComPropertyPage*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, l);
      // Stored before CreateDialogIndirectParamW returns, so Item works for messages that arrive
      // before then. Returning FALSE leaves the focus where it is.
      if (l != 0) reinterpret_cast<ComPropertyPage*>(l)->dialog_ = dialog;
      return FALSE;
    case WM_COMMAND:
      // Notices sent before WM_INITDIALOG find no page, and those raised while Prepare fills the
      // controls are not edits.
      if (page != nullptr && page->dialog_ == dialog && !page->preparing_) {
        page->Command(LOWORD(w), HIWORD(w));
      }
      return TRUE;
    case WM_CTLCOLORSTATIC:
      if (GetDlgCtrlID(reinterpret_cast<HWND>(l)) ==
          page_controls::lblApplyError) {
        SetTextColor(reinterpret_cast<HDC>(w), RGB(160, 0, 0));
        SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
        // For this message the dialog procedure's result is itself the brush. It is a system
        // brush, so nobody has to delete it.
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace kolvar::com
