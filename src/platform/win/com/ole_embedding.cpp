/*
 * Lets a container embed the control: it negotiates the site, places a fixed-size child window,
 * draws its picture and opens its property pages. The container hands over a site with
 * SetClientSite, then DoVerb leads to ActivateInPlace, which creates the surface and keeps the
 * in-place site until InPlaceDeactivate. Window, metafile-style drawing and extent calls share one
 * fixed size, taken from the same twips. Identity and reference counting belong to the owner, so
 * the interfaces here are faces of one COM object.
 */
#include "ole_embedding.h"

#include <new>

#include "kolvar_object.h"
#include "kolvar_ocx.h"
#include "module.h"
#include "page_ids.h"
#include "pages/twips_pixels.h"
#include "pictures.h"

namespace kolvar::com {
namespace {

constexpr wchar_t kSurfaceClass[] = L"KolvarSurface";

// Adding 720, half the divisor, rounds a non-negative size to the nearest unit: 15 twips give
// 38820 / 1440, so 26, and 1440 twips give exactly 2540.
LONG Himetric(int twips) {
  // 2540 HIMETRIC (a hundredth of a millimetre) an inch of 1440 twips.
  return static_cast<LONG>((twips * 2540L + 720) / 1440);
}

ATOM SurfaceClass(WNDPROC procedure) {
  // The static registers the class at the first call; later calls get the same atom and their
  // argument is not looked at.
  static const ATOM atom = [procedure] {
    WNDCLASSW window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = Module();
    // IDC_ARROW, in its wide form.
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    window_class.lpszClassName = kSurfaceClass;
    return RegisterClassW(&window_class);
  }();
  return atom;
}

}  // namespace

SIZE FixedPixels() {
  return {pages::TwipsToPixels(kWidthTwips),
          pages::TwipsToPixels(kHeightTwips)};
}

// Starts from the same twips as FixedPixels, so the extent a container reads and the window it
// gets describe one size.
SIZEL FixedHimetric() {
  return {Himetric(kWidthTwips), Himetric(kHeightTwips)};
}

// The owner holds this object as a member and is still being constructed here, so the reference is
// only stored. It is not counted: both have the same lifetime, and a counted one would keep the
// owner alive for good.
OleEmbedding::OleEmbedding(KolvarObject& owner) : owner_(owner) {}

OleEmbedding::~OleEmbedding() {
  Detach();
  if (advise_holder_ != nullptr) advise_holder_->Release();
  if (view_sink_ != nullptr) view_sink_->Release();
}

// Returns the pointer without adding a reference, so the caller must do that. Each cast picks the
// base whose method table matches the interface; a plain pointer to this object would hand out the
// wrong table. An interface not listed, IUnknown among them, gives nullptr.
void* OleEmbedding::Find(REFIID iid) {
  if (IsEqualIID(iid, IID_IOleObject)) return static_cast<IOleObject*>(this);
  // Both in-place interfaces derive from IOleWindow, so one must be chosen to answer for it.
  if (IsEqualIID(iid, IID_IOleWindow) ||
      IsEqualIID(iid, IID_IOleInPlaceObject)) {
    return static_cast<IOleInPlaceObject*>(this);
  }
  if (IsEqualIID(iid, IID_IOleInPlaceActiveObject)) {
    return static_cast<IOleInPlaceActiveObject*>(this);
  }
  if (IsEqualIID(iid, IID_IViewObject) || IsEqualIID(iid, IID_IViewObject2)) {
    return static_cast<IViewObject2*>(this);
  }
  if (IsEqualIID(iid, IID_IOleControl)) return static_cast<IOleControl*>(this);
  if (IsEqualIID(iid, IID_ISpecifyPropertyPages)) {
    return static_cast<ISpecifyPropertyPages*>(this);
  }
  return nullptr;
}

// Asks the container's ambient property whether the form is running (true) or being designed
// (false). Without a site, without IDispatch on it, or when the property cannot be read or
// converted, the answer is true, as for a control created by a script.
bool OleEmbedding::UserMode() {
  if (site_ == nullptr) return true;
  IDispatch* ambient = nullptr;
  if (FAILED(site_->QueryInterface(IID_IDispatch,
                                   reinterpret_cast<void**>(&ambient)))) {
    return true;
  }
  DISPPARAMS none{};
  VARIANT value;
  VariantInit(&value);
  const HRESULT hr =
      ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT,
                      DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  ambient->Release();
  bool run_mode = true;
  // Containers may answer in another type, so the value is converted first: an integer 0 becomes
  // VARIANT_FALSE and means design mode.
  if (SUCCEEDED(hr) &&
      SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BOOL))) {
    run_mode = V_BOOL(&value) != VARIANT_FALSE;
  }
  VariantClear(&value);
  return run_mode;
}

// Deactivates before the client site is released, so the container hears of the deactivation while
// both of its sites are still held.
void OleEmbedding::Detach() {
  InPlaceDeactivate();
  if (site_ != nullptr) {
    site_->Release();
    site_ = nullptr;
  }
}

// Forwarded to the owner, as are AddRef and Release, so a client reaches the same interfaces and
// the same count from whichever pointer it holds.
STDMETHODIMP OleEmbedding::QueryInterface(REFIID iid, void** out) {
  return owner_.QueryInterface(iid, out);
}
STDMETHODIMP_(ULONG) OleEmbedding::AddRef() { return owner_.AddRef(); }
STDMETHODIMP_(ULONG) OleEmbedding::Release() { return owner_.Release(); }

// --- IOleObject ---

STDMETHODIMP OleEmbedding::SetClientSite(IOleClientSite* site) {
  // The new site gains its reference before the old one loses its own, so setting the same site
  // again cannot destroy it in between. Null just clears the site.
  if (site != nullptr) site->AddRef();
  if (site_ != nullptr) site_->Release();
  site_ = site;
  return S_OK;
}

STDMETHODIMP OleEmbedding::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) return E_POINTER;
  *site = site_;
  if (site_ != nullptr) site_->AddRef();
  return S_OK;
}

STDMETHODIMP OleEmbedding::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

// The save option is ignored. The window goes first, then the advise sinks are told; the client
// site stays until SetClientSite or Detach changes it.
STDMETHODIMP OleEmbedding::Close(DWORD) {
  InPlaceDeactivate();
  if (advise_holder_ != nullptr) advise_holder_->SendOnClose();
  return S_OK;
}

STDMETHODIMP OleEmbedding::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
STDMETHODIMP OleEmbedding::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP OleEmbedding::InitFromData(IDataObject*, BOOL, DWORD) {
  return E_NOTIMPL;
}
STDMETHODIMP OleEmbedding::GetClipboardData(DWORD, IDataObject** data) {
  if (data != nullptr) *data = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP OleEmbedding::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG,
                                  HWND parent, LPCRECT position) {
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    // The four activation verbs share one path, as there is no separate UI-active state to enter.
    case OLEIVERB_UIACTIVATE: return ActivateInPlace(site, parent, position);
    case OLEIVERB_HIDE:
      // Hiding keeps the window and the in-place site, so a later show verb only has to show it
      // again.
      if (surface_ != nullptr) ShowWindow(surface_, SW_HIDE);
      return S_OK;
    case OLEIVERB_PROPERTIES: return ShowPropertyFrame(parent);
    case kAboutVerb: return owner_.AboutBox();
    default: return OLEOBJ_S_INVALIDVERB;
  }
}

// The verbs are registered with the class (Verb).
STDMETHODIMP OleEmbedding::EnumVerbs(IEnumOLEVERB** verbs) {
  return OleRegEnumVerbs(CLSID_Kolvar, verbs);
}

STDMETHODIMP OleEmbedding::Update() { return S_OK; }
STDMETHODIMP OleEmbedding::IsUpToDate() { return S_OK; }

STDMETHODIMP OleEmbedding::GetUserClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_Kolvar;
  return S_OK;
}

STDMETHODIMP OleEmbedding::GetUserType(DWORD form, LPOLESTR* type) {
  return OleRegGetUserType(CLSID_Kolvar, form, type);
}

// The size is fixed: any other is refused, and the container reads the
// fixed one back with GetExtent, as the control sets itself back to 540 by
// 488 whenever its host resizes it.
STDMETHODIMP OleEmbedding::SetExtent(DWORD aspect, SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  const SIZEL fixed = FixedHimetric();
  // The comparison is exact, so a container has to pass the very numbers GetExtent returns; one
  // HIMETRIC unit off is refused.
  return size->cx == fixed.cx && size->cy == fixed.cy ? S_OK : E_FAIL;
}

STDMETHODIMP OleEmbedding::GetExtent(DWORD aspect, SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = FixedHimetric();
  return S_OK;
}

STDMETHODIMP OleEmbedding::Advise(IAdviseSink* sink, DWORD* cookie) {
  // The holder is created at the first Advise. Until then Unadvise reports no connection and
  // EnumAdvise succeeds with a null enumerator.
  if (advise_holder_ == nullptr) {
    const HRESULT hr = CreateOleAdviseHolder(&advise_holder_);
    if (FAILED(hr)) return hr;
  }
  return advise_holder_->Advise(sink, cookie);
}

STDMETHODIMP OleEmbedding::Unadvise(DWORD cookie) {
  if (advise_holder_ == nullptr) return OLE_E_NOCONNECTION;
  return advise_holder_->Unadvise(cookie);
}

STDMETHODIMP OleEmbedding::EnumAdvise(IEnumSTATDATA** advises) {
  if (advises == nullptr) return E_POINTER;
  *advises = nullptr;
  if (advise_holder_ == nullptr) return S_OK;
  return advise_holder_->EnumAdvise(advises);
}

STDMETHODIMP OleEmbedding::GetMiscStatus(DWORD, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  *status = kMiscStatus;
  return S_OK;
}

STDMETHODIMP OleEmbedding::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// --- In place ---

HRESULT OleEmbedding::ActivateInPlace(IOleClientSite* site, HWND parent,
                                      LPCRECT position) {
  // An active control is only shown again, without taking activation; the site, parent and
  // position passed in are not used.
  if (surface_ != nullptr) {
    ShowWindow(surface_, SW_SHOWNA);
    return S_OK;
  }
  if (site == nullptr) site = site_;
  if (site == nullptr) return E_INVALIDARG;
  IOleInPlaceSite* in_place = nullptr;
  HRESULT hr = site->QueryInterface(IID_IOleInPlaceSite,
                                    reinterpret_cast<void**>(&in_place));
  if (FAILED(hr)) return hr;
  // A refusal arrives as S_FALSE, which is a success code, so a FAILED test would let it through.
  if (in_place->CanInPlaceActivate() != S_OK) {
    in_place->Release();
    return E_FAIL;
  }
  in_place->OnInPlaceActivate();
  HWND window = nullptr;
  // The site's own window is preferred as the parent; the one passed to DoVerb is the fallback.
  if (FAILED(in_place->GetWindow(&window)) || window == nullptr) {
    window = parent;
  }
  RECT place{};
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = nullptr;
  RECT clip{};
  OLEINPLACEFRAMEINFO info{};
  info.cb = sizeof info;
  // Only the position is wanted from the context. The frame and document come with references that
  // must be released, and the caller's rectangle counts only when this call fails.
  if (SUCCEEDED(in_place->GetWindowContext(&frame, &document, &place, &clip,
                                           &info))) {
    if (frame != nullptr) frame->Release();
    if (document != nullptr) document->Release();
  } else if (position != nullptr) {
    place = *position;
  }
  const SIZE size = FixedPixels();
  // The atom travels in the class name parameter, which Windows accepts in place of a string. Only
  // the place's left and top are used; the size is the fixed one.
  surface_ = CreateWindowExW(
      0,
      reinterpret_cast<LPCWSTR>(
          static_cast<ULONG_PTR>(SurfaceClass(&SurfaceProc))),
      L"Kolvar", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE, place.left, place.top,
      size.cx, size.cy, window, nullptr, Module(), this);
  if (surface_ == nullptr) {
    // The error is read before the site is called, since that call could overwrite it.
    // OnInPlaceDeactivate then balances the OnInPlaceActivate already sent.
    hr = HRESULT_FROM_WIN32(GetLastError());
    in_place->OnInPlaceDeactivate();
    in_place->Release();
    return hr;
  }
  // The reference from QueryInterface passes to the field here, and InPlaceDeactivate releases it.
  // Both fields are set before OnPosRectChange, because the container may answer by calling
  // SetObjectRects.
  in_place_site_ = in_place;
  // A container that placed it at another size learns the fixed one.
  if (place.right - place.left != size.cx ||
      place.bottom - place.top != size.cy) {
    // The corner stays and the far edges move: with a fixed size of 540 by 488, a place of (10,
    // 10, 110, 60) is reported as (10, 10, 550, 498).
    RECT fixed{place.left, place.top, place.left + size.cx,
               place.top + size.cy};
    in_place_site_->OnPosRectChange(&fixed);
  }
  return S_OK;
}

STDMETHODIMP OleEmbedding::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = surface_;
  return surface_ != nullptr ? S_OK : E_FAIL;
}

STDMETHODIMP OleEmbedding::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// Undoes ActivateInPlace, and is also called by Close and Detach. Each half checks its own field
// and nulls it, so a repeated call does nothing. The surface is gone before the container is told,
// so GetWindow fails from then on.
STDMETHODIMP OleEmbedding::InPlaceDeactivate() {
  if (surface_ != nullptr) {
    SetWindowLongPtrW(surface_, GWLP_USERDATA, 0);
    DestroyWindow(surface_);
    surface_ = nullptr;
  }
  if (in_place_site_ != nullptr) {
    in_place_site_->OnInPlaceDeactivate();
    in_place_site_->Release();
    in_place_site_ = nullptr;
  }
  return S_OK;
}

STDMETHODIMP OleEmbedding::UIDeactivate() { return S_OK; }

// The place follows the container; the size stays the fixed one.
STDMETHODIMP OleEmbedding::SetObjectRects(LPCRECT position, LPCRECT) {
  // Only the left and top of the position matter, and the clip rectangle is ignored. Before
  // activation there is nothing to move, which counts as success.
  if (position == nullptr) return E_POINTER;
  if (surface_ == nullptr) return S_OK;
  const SIZE size = FixedPixels();
  SetWindowPos(surface_, nullptr, position->left, position->top, size.cx,
               size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  return S_OK;
}

STDMETHODIMP OleEmbedding::ReactivateAndUndo() { return E_NOTIMPL; }
// S_FALSE tells the container that the key was not used here, so it goes on handling the message
// itself.
STDMETHODIMP OleEmbedding::TranslateAccelerator(LPMSG) { return S_FALSE; }
STDMETHODIMP OleEmbedding::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP OleEmbedding::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP OleEmbedding::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
  return S_OK;
}
STDMETHODIMP OleEmbedding::EnableModeless(BOOL) { return S_OK; }

// Needs no object: the picture and the fixed size are the same for each control, so the window
// handle is enough.
LRESULT CALLBACK OleEmbedding::SurfaceProc(HWND window, UINT message, WPARAM w,
                                           LPARAM l) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      DrawPicture(dc, client, SurfacePicture(), GetSysColor(COLOR_BTNFACE));
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT: {
      // PrintWindow and a container's print.
      RECT client;
      GetClientRect(window, &client);
      // The DC comes from the sender in the WPARAM, so there is no BeginPaint or EndPaint around
      // the drawing.
      DrawPicture(reinterpret_cast<HDC>(w), client, SurfacePicture(),
                  GetSysColor(COLOR_BTNFACE));
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      // Whatever size it is given, it keeps its own.
      auto* position = reinterpret_cast<WINDOWPOS*>(l);
      const SIZE size = FixedPixels();
      // Windows reads the structure back after this message, so writing the size here overrides a
      // resize from outside while the position still goes through.
      position->cx = size.cx;
      position->cy = size.cy;
      return 0;
    }
    default: return DefWindowProcW(window, message, w, l);
  }
}

// --- IViewObject2 ---

STDMETHODIMP OleEmbedding::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC,
                                HDC draw, LPCRECTL bounds, LPCRECTL,
                                BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                                ULONG_PTR) {
  // Draws without a window, for a control that is not active. The picture goes into the
  // container's bounds, not the fixed size, so a scaled or printed view is drawn where the
  // container asks.
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (draw == nullptr || bounds == nullptr) return E_INVALIDARG;
  const RECT place{bounds->left, bounds->top, bounds->right, bounds->bottom};
  DrawPicture(draw, place, SurfacePicture(), GetSysColor(COLOR_BTNFACE));
  return S_OK;
}

STDMETHODIMP OleEmbedding::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                       LOGPALETTE** colours) {
  if (colours != nullptr) *colours = nullptr;
  // S_FALSE with a null palette means that the control has no colour set to offer.
  return S_FALSE;
}
STDMETHODIMP OleEmbedding::Freeze(DWORD, LONG, void*, DWORD*) {
  return E_NOTIMPL;
}
STDMETHODIMP OleEmbedding::Unfreeze(DWORD) { return E_NOTIMPL; }

STDMETHODIMP OleEmbedding::SetAdvise(DWORD aspects, DWORD flags,
                                     IAdviseSink* sink) {
  // One sink is held at a time: a new one replaces the old, and null removes it. Adding the
  // reference first allows the same sink to be set again.
  if (sink != nullptr) sink->AddRef();
  if (view_sink_ != nullptr) view_sink_->Release();
  view_sink_ = sink;
  view_aspects_ = aspects;
  view_flags_ = flags;
  return S_OK;
}

STDMETHODIMP OleEmbedding::GetAdvise(DWORD* aspects, DWORD* flags,
                                     IAdviseSink** sink) {
  // Each output is optional, and a sink handed out carries a reference that the caller must
  // release.
  if (aspects != nullptr) *aspects = view_aspects_;
  if (flags != nullptr) *flags = view_flags_;
  if (sink != nullptr) {
    *sink = view_sink_;
    if (view_sink_ != nullptr) view_sink_->AddRef();
  }
  return S_OK;
}

STDMETHODIMP OleEmbedding::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*,
                                     LPSIZEL size) {
  // IViewObject2's form drops the index and target device; the aspect and null checks are those of
  // IOleObject's GetExtent.
  return GetExtent(aspect, size);
}

// --- IOleControl ---

STDMETHODIMP OleEmbedding::GetControlInfo(CONTROLINFO* info) {
  if (info == nullptr) return E_POINTER;
  // No mnemonics, and Enter and Esc are the form's.
  info->cb = sizeof *info;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

STDMETHODIMP OleEmbedding::OnMnemonic(MSG*) { return S_OK; }

// UserMode is asked anew at each use, so a change needs no more than a
// fresh look of the surface.
STDMETHODIMP OleEmbedding::OnAmbientPropertyChange(DISPID) {
  // This only marks the surface for repainting; the drawing follows with the next WM_PAINT.
  if (surface_ != nullptr) InvalidateRect(surface_, nullptr, TRUE);
  return S_OK;
}

STDMETHODIMP OleEmbedding::FreezeEvents(BOOL) { return S_OK; }

// --- Property pages ---

STDMETHODIMP OleEmbedding::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  constexpr ULONG count = kPageCount;
  // The array passes to the caller, who frees it with CoTaskMemFree, as ShowPropertyFrame does
  // below. When the allocation fails the count is set to 0, so no one walks a null array.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(count * sizeof(GUID)));
  if (pages->pElems == nullptr) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  for (ULONG i = 0; i < count; ++i) pages->pElems[i] = *kPageIds[i];
  pages->cElems = count;
  return S_OK;
}

// The container's own frame when it has one, else the system's.
HRESULT OleEmbedding::ShowPropertyFrame(HWND parent) {
  if (site_ != nullptr) {
    IOleControlSite* control_site = nullptr;
    if (SUCCEEDED(site_->QueryInterface(
            IID_IOleControlSite, reinterpret_cast<void**>(&control_site)))) {
      const HRESULT hr = control_site->ShowPropertyFrame();
      control_site->Release();
      // Only S_OK ends here. A container without IOleControlSite, or one answering with an error
      // or S_FALSE, leads to the system's frame.
      if (hr == S_OK) return S_OK;
    }
  }
  CAUUID pages{};
  HRESULT hr = GetPages(&pages);
  if (FAILED(hr)) return hr;
  // Several bases lead to IUnknown, so the cast names the one to go through. The frame gets a
  // single object, and reaches the control through it.
  IUnknown* self = static_cast<IOleObject*>(this);
  hr = OleCreatePropertyFrame(parent, 0, 0, L"Kolvar", 1, &self, pages.cElems,
                              pages.pElems, LOCALE_USER_DEFAULT, 0, nullptr);
  // The frame is modal, so the page list is no longer needed once the call returns, whether it
  // succeeded or not.
  CoTaskMemFree(pages.pElems);
  return hr;
}

}  // namespace kolvar::com
