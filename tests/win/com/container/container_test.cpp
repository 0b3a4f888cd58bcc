// Kolvar in Wine's own ActiveX control host (atl.dll: the AtlAxWin window
// class, AtlAxCreateControl), made by its ProgID as a form would make it:
// its place and fixed size, its picture grabbed from the screen, design
// and run mode through the ambient UserMode, the form's property bag and
// stream, the four property pages in the system's property frame
// (OleCreatePropertyFrame) driven by window messages, and the About box.
// What they show is saved as PNGs in the build tree's pictures/.
#include <gtest/gtest.h>
#include <ole2.h>
#include <olectl.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kolvar_ocx.h"
#include "page_controls.h"
#include "pages/about_text.h"
#include "pages/twips_pixels.h"
#include "pictures.h"
#include "screen_grab.h"

namespace kolvar {
namespace {

namespace table {
#include "pictures.inc"
}
namespace ids = com::page_controls;
namespace about = pages::about;
using pages::TwipsToPixels;
using test::Grab;
using test::GrabWindow;
using test::SavePng;

// Owns one COM reference and releases it when it goes out of scope. Copying is deleted because a
// copy would hold the same pointer without its own AddRef, and the two destructors would then
// release it twice.
template <typename T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // Gives the address for a callee to store an already counted pointer in. What was held is
  // released first, so a refill does not leak, and the Ref is empty from then on even if the call
  // that follows fails.
  T** Out() {
    Reset();
    return &p_;
  }
  // For calls that take an interface identifier and a void**, such as QueryInterface and
  // CoCreateInstance. Nothing checks that the identifier passed beside it belongs to T, so the two
  // must be kept matching by hand.
  void** Void() { return reinterpret_cast<void**>(Out()); }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  T* get() const { return p_; }
  // Does nothing on an empty Ref. The pointer is cleared after the release so that a later Reset,
  // or the destructor, does not release it again.
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// Wine's ATL, as a program that hosts controls loads it.
struct Atl {
  // Besides giving the exports, this is the instance handle under which Form::Host creates its
  // AtlAxWin windows.
  HMODULE dll = nullptr;
  // Stays false when the library is missing, when it does not export AtlAxWinInit, or when that
  // call returns FALSE.
  bool ready = false;
  BOOL(WINAPI* init)() = nullptr;
  HRESULT(WINAPI* create)(LPCOLESTR, HWND, IStream*, IUnknown**) = nullptr;
  HRESULT(WINAPI* get)(HWND, IUnknown**) = nullptr;
  HRESULT(WINAPI* attach)(IUnknown*, HWND, IUnknown**) = nullptr;
};

// The lambda runs on the first call, and the same result is handed out from then on, failure
// included. The library is not freed again, since the window class it registers has its window
// procedure inside it.
const Atl& LoadAtl() {
  static const Atl atl = [] {
    Atl a;
    HMODULE dll = LoadLibraryW(L"atl.dll");
    if (dll == nullptr) return a;
    a.dll = dll;
    // The cast goes through void* because GetProcAddress returns a generic function pointer, and
    // compilers may warn about a direct cast to a function type with another signature.
    a.init = reinterpret_cast<decltype(a.init)>(
        reinterpret_cast<void*>(GetProcAddress(dll, "AtlAxWinInit")));
    a.create = reinterpret_cast<decltype(a.create)>(
        reinterpret_cast<void*>(GetProcAddress(dll, "AtlAxCreateControl")));
    a.get = reinterpret_cast<decltype(a.get)>(
        reinterpret_cast<void*>(GetProcAddress(dll, "AtlAxGetControl")));
    a.attach = reinterpret_cast<decltype(a.attach)>(
        reinterpret_cast<void*>(GetProcAddress(dll, "AtlAxAttachControl")));
    // Registers the AtlAxWin class, once a process.
    a.ready = a.init != nullptr && a.init();
    return a;
  }();
  return atl;
}

std::string Picture(const std::string& name) {
  return std::string(KOLVAR_PICTURE_DIR) + "/" + name + ".png";
}

// Drains what is queued on this thread and returns at once when nothing is left; it does not wait
// for messages still to come. The tests call it after placing or moving a control, so that posted
// work is done before they look at the result.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Widens char by char without decoding, which gives the right text for ASCII alone.
std::wstring Wide(const char* text) {
  return std::wstring(text, text + std::strlen(text));
}

std::wstring WindowText(HWND window) {
  // Holds 511 characters and the ending null; longer text is cut. The zero fill makes a failed
  // call come back as an empty string.
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// EnumChildWindows also walks the children of children, so windows nested at any depth are in the
// list. The callback is a plain function pointer and can capture nothing, hence the vector travels
// through the LPARAM.
std::vector<HWND> Descendants(HWND window) {
  std::vector<HWND> found;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM l) {
        reinterpret_cast<std::vector<HWND>*>(l)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Unlike GetDlgItem, which looks at direct children alone, this finds a control inside a page that
// is itself a child of the frame. Hidden windows count too. If an identifier occurs twice, the
// first in enumeration order wins; a missing one gives null.
HWND Descendant(HWND window, int id) {
  for (HWND child : Descendants(window)) {
    if (GetDlgCtrlID(child) == id) return child;
  }
  return nullptr;
}

// The child's place in the parent's client coordinates. The count of 2 makes MapWindowPoints treat
// the RECT as two points, so both corners are converted from screen coordinates.
RECT PlaceIn(HWND parent, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The thread's visible dialog whose caption holds text.
HWND ThreadDialog(const std::wstring& text) {
  // Carries the wanted text into the callback and the window found back out, as the callback
  // cannot capture.
  struct Search {
    std::wstring text;
    HWND found = nullptr;
  } search{text};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM l) {
        auto* s = reinterpret_cast<Search*>(l);
        // The class test matters as much as the caption: the form titled "Kolvar form" also
        // contains "Kolvar", but its class is KolvarTestForm, while dialogs and property sheets
        // have the class #32770. A dialog that exists but is not yet shown is passed over and
        // found on a later try.
        if (IsWindowVisible(window) && ClassOf(window) == L"#32770" &&
            WindowText(window).find(s->text) != std::wstring::npos) {
          s->found = window;
          // FALSE stops the enumeration at the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Runs call, which shows a modal window, while step drives that window
// from the thread's timer inside the modal loop; step returns true once it
// has closed the window. A window that never comes ends the wait after
// many tries, as a failure, so that the run goes on.
std::function<bool()> g_step;
// Counts the timer ticks on which the step returned false, including those that did useful work in
// a step of several stages. At 50 ms a tick, going past 400 takes about 20 seconds.
int g_tries = 0;
// Set when the step has finished or the wait was given up. It makes further ticks do nothing, and
// tells WhileModal whether the timer is already stopped.
bool g_step_done = false;

// A timer procedure receives no pointer of the caller's, so the step and its counters are globals.
// The id passed in is the one SetTimer returned, which is what KillTimer needs for a timer without
// a window.
void CALLBACK OnStepTimer(HWND, UINT, UINT_PTR id, DWORD) {
  if (g_step_done) return;
  if (g_step()) {
    g_step_done = true;
    KillTimer(nullptr, id);
  } else if (++g_tries > 400) {
    ADD_FAILURE() << "the modal window did not come or did not close";
    g_step_done = true;
    KillTimer(nullptr, id);
  }
}

// The call blocks in its own modal loop, and that loop dispatches the timer messages that run the
// step on this same thread. Because the state is global, one modal window can be driven at a time;
// calls must follow one another and not nest.
void WhileModal(const std::function<void()>& call, std::function<bool()> step) {
  g_step = std::move(step);
  g_tries = 0;
  g_step_done = false;
  // With no window, the id passed in is ignored and a new one is returned, so it has to be kept
  // for KillTimer.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, &OnStepTimer);
  call();
  // The call came back before the step was done, so the timer still runs. It must end here, since
  // the step may hold references to the caller's locals and would otherwise run later, from some
  // other message loop, after they are gone.
  if (!g_step_done) KillTimer(nullptr, timer);
  EXPECT_TRUE(g_step_done) << "the modal call returned before its window "
                              "was driven";
}

// A form of the test program, holding an AtlAxWin window.
class Form {
 public:
  explicit Form(const wchar_t* title, int width = 360, int height = 260) {
    // Static, so the window class is registered once for all forms; registering the same name
    // again in one process would fail.
    static const ATOM atom = [] {
      WNDCLASSW form{};
      form.lpfnWndProc = &DefWindowProcW;
      form.hInstance = GetModuleHandleW(nullptr);
      form.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
      form.lpszClassName = L"KolvarTestForm";
      return RegisterClassW(&form);
    }();
    window_ = CreateWindowExW(
        0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)), title,
        WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, width, height, nullptr,
        nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  // Destroying the form also destroys its child windows, and so the AtlAxWin hosts placed in it.
  ~Form() { DestroyWindow(window_); }
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  HWND window() const { return window_; }

  // An AtlAxWin window of 200 by 150 whose text names the control.
  HWND Host(const wchar_t* prog_id, int left = 20, int top = 20,
            int width = 200, int height = 150) {
    // The window text is read while the window is being made, so the control exists when this
    // returns. A null prog_id gives an empty host, to be filled afterwards through LoadAtl's
    // attach or create.
    return CreateWindowExW(0, L"AtlAxWin", prog_id, WS_CHILD | WS_VISIBLE, left,
                           top, width, height, window_, nullptr, LoadAtl().dll,
                           nullptr);
  }

 private:
  HWND window_ = nullptr;
};

// Gives each test a fresh form with one hosted control. SetUp makes them in the order OLE,
// atl.dll, form, control, and TearDown takes them down in reverse.
class Container : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also accepts S_FALSE, the answer when OLE is already initialized on this thread.
    // Either success has to be balanced by the OleUninitialize in TearDown.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    const Atl& atl = LoadAtl();
    ASSERT_NE(atl.dll, nullptr) << "Wine's atl.dll is missing";
    ASSERT_TRUE(atl.ready) << "AtlAxWinInit failed";
    form_ = std::make_unique<Form>(L"Kolvar form");
    // A failed assertion inside Place returns from Place alone, but googletest sees the fatal
    // failure after SetUp and does not run the test body.
    Place(*form_, host_, control_);
  }

  // The test's reference goes first, then the form with its hosts, then any messages they left
  // behind. OleUninitialize comes last because COM objects must be released before it. It also
  // runs after a failed SetUp, where the control and form may both still be empty.
  void TearDown() override {
    control_.Reset();
    form_.reset();
    Pump();
    OleUninitialize();
  }

  // The control in a new AtlAxWin window of form, by its ProgID.
  static void Place(Form& form, HWND& host, Ref<_Kolvar>& control) {
    // The results come back through reference parameters because the ASSERT macros return from the
    // function without a value and so need it to be void.
    host = form.Host(L"Kolvar.Kolvar");
    ASSERT_NE(host, nullptr) << "no AtlAxWin window: " << GetLastError();
    Ref<IUnknown> unknown;
    ASSERT_EQ(LoadAtl().get(host, unknown.Out()), S_OK);
    ASSERT_NE(unknown.get(), nullptr) << "the host made no control";
    // The host gives the control as a plain IUnknown; the typed interface is asked from that. The
    // plain reference is released at the end of this function, and the typed one keeps the
    // control.
    ASSERT_EQ(unknown->QueryInterface(IID__Kolvar, control.Void()), S_OK);
    Pump();
  }

  template <typename T>
  void Ask(REFIID iid, Ref<T>& out) {
    // The assertion ends Ask and not the test that called it. Whatever out held before is released
    // in either case.
    ASSERT_EQ(control_->QueryInterface(iid, out.Void()), S_OK);
  }

  // The control's own window, taken from its in-place object, or null if it gives none. The handle
  // is borrowed: the window belongs to the control.
  HWND Surface() {
    Ref<IOleInPlaceObject> in_place;
    Ask(IID_IOleInPlaceObject, in_place);
    HWND surface = nullptr;
    if (in_place.get() != nullptr) in_place->GetWindow(&surface);
    return surface;
  }

  std::unique_ptr<Form> form_;
  HWND host_ = nullptr;
  Ref<_Kolvar> control_;
};

SIZE ClientSize(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height.
  return {r.right, r.bottom};
}

TEST_F(Container, PlacesTheControlInItsHostAtItsFixedSize) {
  HWND surface = Surface();
  ASSERT_NE(surface, nullptr) << "the control was not activated in place";
  EXPECT_TRUE(IsChild(host_, surface));
  EXPECT_TRUE(IsWindowVisible(surface));
  // At 96 dots per inch a pixel is 15 twips: 540 / 15 = 36 across, and 488 / 15 = 32.5, rounded to
  // 33, down.
  EXPECT_EQ(ClientSize(surface).cx, 36);
  EXPECT_EQ(ClientSize(surface).cy, 33);

  // 540 by 488 twips in HIMETRIC; any other extent is refused.
  Ref<IOleObject> object;
  Ask(IID_IOleObject, object);
  SIZEL asked{5000, 3000};
  EXPECT_EQ(object->SetExtent(DVASPECT_CONTENT, &asked), E_FAIL);
  SIZEL extent{};
  ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  // An inch is 1440 twips or 2540 HIMETRIC units: 540 * 2540 / 1440 = 952.5, rounded to 953, and
  // 488 * 2540 / 1440 = 860.8, rounded to 861. The refused SetExtent above must have left these
  // values alone.
  EXPECT_EQ(extent.cx, 953);
  EXPECT_EQ(extent.cy, 861);

  // The host resized, and the container placing it anew, leave its size.
  MoveWindow(host_, 30, 30, 300, 200, TRUE);
  Pump();
  Ref<IOleInPlaceObject> in_place;
  Ask(IID_IOleInPlaceObject, in_place);
  // 300 by 200 pixels at 4,6. The control is expected to move its corner there and keep 36 by 33,
  // as the checks below show.
  const RECT wide{4, 6, 304, 206};
  EXPECT_EQ(in_place->SetObjectRects(&wide, &wide), S_OK);
  EXPECT_EQ(ClientSize(surface).cx, 36);
  EXPECT_EQ(ClientSize(surface).cy, 33);
  EXPECT_EQ(PlaceIn(GetParent(surface), surface).left, 4);
  EXPECT_EQ(PlaceIn(GetParent(surface), surface).top, 6);

  Ref<ISpecifyPropertyPages> pages;
  Ask(IID_ISpecifyPropertyPages, pages);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  EXPECT_EQ(ids.cElems, 4u);
  // The array was allocated by the control for the caller, who must free it with the COM task
  // allocator.
  CoTaskMemFree(ids.pElems);
}

// The picture's pixels over the colour it stands on.
int Mismatches(const Grab& grab, int left, int top) {
  // The same system colour that fills the form's background, so a partly transparent pixel is
  // expected to be mixed with it.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  int wrong = 0;
  for (int y = 0; y < table::kBalanceHeight; ++y) {
    for (int x = 0; x < table::kBalanceWidth; ++x) {
      // The table is stored row by row: column 2 of row 1 is entry kBalanceWidth + 2.
      const COLORREF want =
          com::Blended(table::kBalance[y * table::kBalanceWidth + x], face);
      // Counted and not asserted one by one, so a wrong picture gives a single failure with the
      // number of bad pixels. A match must be exact.
      if (grab.At(left + x, top + y) != want) ++wrong;
    }
  }
  return wrong;
}

TEST_F(Container, DrawsTheBalancePictureOnItsSurface) {
  HWND surface = Surface();
  ASSERT_NE(surface, nullptr);
  const Grab shown = GrabWindow(surface, false);
  // The sizes are asserted before the pixels are compared, because Mismatches reads the grab at
  // each place of the table without checking its bounds.
  ASSERT_EQ(shown.width, 36);
  ASSERT_EQ(shown.height, 33);
  EXPECT_EQ(Mismatches(shown, 0, 0), 0);
  EXPECT_TRUE(SavePng(GrabWindow(form_->window(), true),
                      Picture("win_container_form")));
  EXPECT_TRUE(SavePng(shown, Picture("win_container_surface")));

  // Drawn by the container through IViewObject, as on a printed form.
  Ref<IViewObject2> view;
  Ask(IID_IViewObject2, view);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made compatible with the screen and not with the memory context, which starts out with a
  // monochrome bitmap selected and would give a monochrome one.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 36, 33);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const RECTL bounds{0, 0, 36, 33};
  // Nothing is painted into the bitmap beforehand, so the expected button face colour has to come
  // from Draw itself. The -1 asks for the whole object.
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, memory,
                       &bounds, nullptr, nullptr, 0),
            S_OK);
  // The pixels are copied row by row into a Grab so that the same comparison serves the screen and
  // this drawing.
  Grab drawn;
  drawn.width = 36;
  drawn.height = 33;
  for (int y = 0; y < 33; ++y) {
    for (int x = 0; x < 36; ++x) drawn.pixels.push_back(GetPixel(memory, x, y));
  }
  EXPECT_EQ(Mismatches(drawn, 0, 0), 0);
  // The bitmap has to leave the context before it is deleted, as a selected bitmap cannot be
  // deleted. The screen context came from GetDC and is released, while the memory one was created
  // and is deleted.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// The site of a form designer: the container's own site for everything,
// with the ambient properties that Wine's ATL host does not offer.
class DesignSite final : public IOleClientSite, public IDispatch {
 public:
  // Takes its own reference, so the wrapped site lives at least as long as this one.
  explicit DesignSite(IOleClientSite* inner) : inner_(inner) {
    inner_->AddRef();
  }
  ~DesignSite() { inner_->Release(); }
  DesignSite(const DesignSite&) = delete;
  DesignSite& operator=(const DesignSite&) = delete;

  // The answer given for the ambient UserMode: false is design mode. A test may change it while
  // the control is on this site.
  bool run_mode = false;
  // Counts the UserMode questions answered, which proves that the control asked this site and did
  // not assume a mode.
  int asked = 0;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // Both bases contain an IUnknown, so one of them is picked here for good; COM requires the
    // same pointer at each query for IUnknown.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else {
      // Any other interface comes straight from the wrapped site, already counted by it. A query
      // made on that pointer goes to the wrapped site and does not lead back here.
      return inner_->QueryInterface(iid, out);
    }
    AddRef();
    return S_OK;
  }
  // Lives on the test's stack.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  // The counts are constants and nothing is deleted, so whoever holds this site must let go of it
  // before it leaves the scope.
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP SaveObject() override { return inner_->SaveObject(); }
  STDMETHODIMP GetMoniker(DWORD a, DWORD w, IMoniker** m) override {
    return inner_->GetMoniker(a, w, m);
  }
  STDMETHODIMP GetContainer(IOleContainer** c) override {
    return inner_->GetContainer(c);
  }
  STDMETHODIMP ShowObject() override { return inner_->ShowObject(); }
  STDMETHODIMP OnShowWindow(BOOL show) override {
    return inner_->OnShowWindow(show);
  }
  STDMETHODIMP RequestNewObjectLayout() override {
    return inner_->RequestNewObjectLayout();
  }

  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*,
                      VARIANT* result, EXCEPINFO*, UINT*) override {
    // This error tells the control that the site does not offer the property, which is also the
    // answer for every ambient other than UserMode.
    if (id != DISPID_AMBIENT_USERMODE || result == nullptr) {
      return DISP_E_MEMBERNOTFOUND;
    }
    ++asked;
    V_VT(result) = VT_BOOL;
    // An OLE boolean is -1 for true, so a C++ bool must not be stored as it is.
    V_BOOL(result) = run_mode ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  IOleClientSite* inner_;
};

// Connects the control to a scale on this machine over TCP, reads its connection status, closes
// again, and returns the status as read while open. The caller expects 1 where the state follows
// the scale and 0 in design mode.
short Open(_Kolvar& control, long port) {
  EXPECT_EQ(control.put_CommType(kvTCPClient), S_OK);
  BSTR host = SysAllocString(L"127.0.0.1");
  EXPECT_EQ(control.put_RemoteHost(host), S_OK);
  SysFreeString(host);
  EXPECT_EQ(control.put_RemotePort(port), S_OK);
  // ScaleOpen takes its direction by pointer: -1 opens and 0, below, closes.
  short connect = -1;
  short result = 0;
  EXPECT_EQ(control.ScaleOpen(&connect, &result), S_OK);
  // Starts at a value that is neither of the expected answers, so a status left unwritten cannot
  // pass for one.
  short status = -1;
  EXPECT_EQ(control.get_ConnectStatus(&status), S_OK);
  short close = 0;
  control.ScaleOpen(&close, &result);
  return status;
}

TEST_F(Container, FollowsTheAmbientUserModeOfItsSite) {
  const char* port = std::getenv("KOLVAR_TEST_SIM_PORT");
  ASSERT_NE(port, nullptr) << "KOLVAR_TEST_SIM_PORT gives the scale";

  // Wine's host offers no ambient properties: a form at run time, where
  // the connection's state follows the scale.
  Ref<IDispatch> ambient;
  Ref<IOleObject> object;
  Ask(IID_IOleObject, object);
  Ref<IOleClientSite> site;
  ASSERT_EQ(object->GetClientSite(site.Out()), S_OK);
  ASSERT_NE(site.get(), nullptr);
  const bool wine_has_ambients =
      SUCCEEDED(site->QueryInterface(IID_IDispatch, ambient.Void()));
  // Printed for the log and not asserted; the check that follows expects run-time behaviour from
  // this host.
  std::printf("Wine's ATL site %s ambient properties\n",
              wine_has_ambients ? "offers" : "offers no");
  EXPECT_EQ(Open(*control_, std::atol(port)), 1);

  // A designer's site: the read-only state stays as it was.
  HWND second_host = nullptr;
  Ref<_Kolvar> designed;
  // A second control, so that the first keeps its own site and the change of site touches this one
  // alone.
  Place(*form_, second_host, designed);
  Ref<IOleObject> designed_object;
  ASSERT_EQ(designed->QueryInterface(IID_IOleObject, designed_object.Void()),
            S_OK);
  Ref<IOleClientSite> wine_site;
  ASSERT_EQ(designed_object->GetClientSite(wine_site.Out()), S_OK);
  // Wraps the site the host had given, so the control keeps all that site's services and gains the
  // ambient property.
  DesignSite design(wine_site.get());
  ASSERT_EQ(designed_object->SetClientSite(&design), S_OK);
  Ref<IOleControl> control;
  ASSERT_EQ(designed->QueryInterface(IID_IOleControl, control.Void()), S_OK);
  // Tells the control that UserMode may differ from what it knew under its former site. The later
  // switch to run mode is made without this call on purpose.
  EXPECT_EQ(control->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE), S_OK);
  EXPECT_EQ(Open(*designed, std::atol(port)), 0);
  EXPECT_GT(design.asked, 0);

  // Asked anew at each use: the same control in run mode follows the
  // scale, with no notice of the change.
  design.run_mode = true;
  EXPECT_EQ(Open(*designed, std::atol(port)), 1);
  // Puts the host's site back while design still exists. The locals are destroyed in reverse
  // order, so design goes before the references to the control, which would otherwise be left
  // holding a site that is gone.
  designed_object->SetClientSite(wine_site.get());
}

// A form's property bag, as a designer keeps it.
class Bag final : public IPropertyBag {
 public:
  ~Bag() {
    // The bag owns its copies, and clearing them frees the strings and releases the objects they
    // hold.
    for (auto& [key, value] : values) VariantClear(&value);
  }
  std::map<std::wstring, VARIANT> values;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyBag)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    const auto found = values.find(name);
    // A name that was not saved is reported as a failure and value is left untouched, so the
    // reader can keep its default.
    if (found == values.end()) return E_INVALIDARG;
    // A deep copy: strings are duplicated, so the reader may clear its value without touching the
    // bag. VariantCopy clears the target first, which is why value must come in as a valid
    // VARIANT.
    return VariantCopy(value, &found->second);
  }
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
    VARIANT copy;
    VariantInit(&copy);
    const HRESULT hr = VariantCopy(&copy, value);
    if (FAILED(hr)) return hr;
    // The copy is made before this, so a failed one leaves the old entry in place. For a new name
    // the map makes a zeroed VARIANT, which is VT_EMPTY, and clearing that does nothing. The
    // assignment below hands the copy's contents to the map.
    VariantClear(&values[name]);
    values[name] = copy;
    return S_OK;
  }
};

// Sets the values that ExpectConfigured reads back, so the two functions have to change together.
// The host name is merely stored here; nothing in this function opens a connection.
void Configure(_Kolvar& k) {
  EXPECT_EQ(k.put_CommType(kvTCPClient), S_OK);
  BSTR host = SysAllocString(L"scale.example");
  EXPECT_EQ(k.put_RemoteHost(host), S_OK);
  SysFreeString(host);
  EXPECT_EQ(k.put_RemotePort(10002), S_OK);
  EXPECT_EQ(k.put_WtNotification(kvChangedWeight), S_OK);
  EXPECT_EQ(k.put_OpMode(kvSyncStdReso), S_OK);
  EXPECT_EQ(k.put_SyncRate(kvSync4PerSec), S_OK);
}

void ExpectConfigured(_Kolvar& k) {
  KV_COMMTYPE_ENUM comm_type{};
  EXPECT_EQ(k.get_CommType(&comm_type), S_OK);
  EXPECT_EQ(comm_type, kvTCPClient);
  BSTR host = nullptr;
  EXPECT_EQ(k.get_RemoteHost(&host), S_OK);
  // Compares the characters and not the pointers. The string returned belongs to the caller and is
  // freed below.
  EXPECT_STREQ(host, L"scale.example");
  SysFreeString(host);
  LONG port = 0;
  EXPECT_EQ(k.get_RemotePort(&port), S_OK);
  EXPECT_EQ(port, 10002);
  KV_NOTIFY_ENUM notify{};
  EXPECT_EQ(k.get_WtNotification(&notify), S_OK);
  EXPECT_EQ(notify, kvChangedWeight);
  KV_OPMODE_ENUM mode{};
  EXPECT_EQ(k.get_OpMode(&mode), S_OK);
  EXPECT_EQ(mode, kvSyncStdReso);
  KV_SYNCRATE_ENUM rate{};
  EXPECT_EQ(k.get_SyncRate(&rate), S_OK);
  EXPECT_EQ(rate, kvSync4PerSec);
}

TEST_F(Container, KeepsItsSettingsInTheFormsPropertyBagAndStream) {
  Configure(*control_);

  // Saved to the form's property bag, and loaded into a new control that
  // the host then takes in.
  Ref<IPersistPropertyBag> persist;
  Ask(IID_IPersistPropertyBag, persist);
  Bag bag;
  // The first flag lets the control mark itself as saved. The second allows it to leave out
  // properties that still have their default values.
  ASSERT_EQ(persist->Save(&bag, TRUE, FALSE), S_OK);
  EXPECT_EQ(bag.values.count(L"RemoteHost"), 1u);
  Ref<_Kolvar> loaded;
  // Made and loaded before it has any host, then attached to an empty one, the order in which a
  // form brings back a saved control.
  ASSERT_EQ(CoCreateInstance(CLSID_Kolvar, nullptr, CLSCTX_INPROC_SERVER,
                             IID__Kolvar, loaded.Void()),
            S_OK);
  Ref<IPersistPropertyBag> load;
  ASSERT_EQ(loaded->QueryInterface(IID_IPersistPropertyBag, load.Void()), S_OK);
  ASSERT_EQ(load->Load(&bag, nullptr), S_OK);
  ExpectConfigured(*loaded);
  HWND attached = form_->Host(nullptr, 240, 20, 80, 60);
  Ref<IUnknown> attached_container;
  EXPECT_EQ(LoadAtl().attach(loaded.get(), attached, attached_container.Out()),
            S_OK);
  Pump();
  // Checked again because taking the control into a host must not reset what was loaded.
  ExpectConfigured(*loaded);

  // Saved to a stream, as Wine's host keeps a control, and made anew by
  // the host from it.
  Ref<IPersistStreamInit> stream_persist;
  Ask(IID_IPersistStreamInit, stream_persist);
  Ref<IStream> stream;
  // TRUE makes the stream free its memory when its last reference is released.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
  ASSERT_EQ(stream_persist->Save(stream.get(), TRUE), S_OK);
  const LARGE_INTEGER start{};
  // Save leaves the stream at its end; without going back to the start, the host would find
  // nothing to read.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  HWND again = form_->Host(nullptr, 240, 100, 80, 60);
  Ref<IUnknown> again_container;
  ASSERT_EQ(LoadAtl().create(L"Kolvar.Kolvar", again, stream.get(),
                             again_container.Out()),
            S_OK);
  // The pointer returned by create is the container's, so the control itself is asked for
  // separately.
  Ref<IUnknown> made;
  ASSERT_EQ(LoadAtl().get(again, made.Out()), S_OK);
  Ref<_Kolvar> from_stream;
  ASSERT_EQ(made->QueryInterface(IID__Kolvar, from_stream.Void()), S_OK);
  ExpectConfigured(*from_stream);
}

// --- The property pages ---

HWND PageItem(HWND frame, int id) { return Descendant(frame, id); }

// CB_SETCURSEL changes the selection without telling the parent, so the notice a user's choice
// would cause is sent by hand; without it the page would not react. The index is the item's
// position, and the callers pass enumeration values where the two agree.
void Choose(HWND list, int index) {
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(GetParent(list), WM_COMMAND,
               MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(list));
}

void Type(HWND box, const wchar_t* text) { SetWindowTextW(box, text); }

bool Shown(HWND frame, int id) {
  HWND item = PageItem(frame, id);
  // A window counts as visible only if all its parents are too, so a control on a page that is not
  // in front is not shown. A missing control gives false as well.
  return item != nullptr && IsWindowVisible(item);
}

void SavePage(HWND frame, const char* name) {
  EXPECT_TRUE(SavePng(GrabWindow(frame, true),
                      Picture(std::string("win_page_") + name)));
}

// Shows the system's property frame for the control's pages, as a form
// designer does with the Properties verb.
HRESULT ShowFrame(_Kolvar& control, HWND owner) {
  Ref<ISpecifyPropertyPages> pages;
  EXPECT_EQ(control.QueryInterface(IID_ISpecifyPropertyPages, pages.Void()),
            S_OK);
  CAUUID ids{};
  EXPECT_EQ(pages->GetPages(&ids), S_OK);
  IUnknown* objects[] = {&control};
  // Modal: it returns after the frame is closed, so the caller has to run it inside WhileModal.
  const HRESULT hr =
      OleCreatePropertyFrame(owner, 0, 0, L"Kolvar", 1, objects, ids.cElems,
                             ids.pElems, LOCALE_USER_DEFAULT, 0, nullptr);
  CoTaskMemFree(ids.pElems);
  return hr;
}

// One step of the system frame's drive; true once it is closed.
bool DriveSystemFrame(HWND frame, int stage) {
  // Each timer tick handles one page, from 0 to 3, and returns false to be called again. The next
  // stage, or a break out of an earlier one, presses OK and ends the drive.
  switch (stage) {
    case 0: {
      // CommPort, loaded from the control: its RS-232 link shows the
      // serial settings' frame alone.
      PropSheet_SetCurSel(frame, nullptr, 0);
      HWND type = PageItem(frame, ids::cmbCommType);
      EXPECT_NE(type, nullptr) << "the CommPort page is not in the frame";
      // Leaves the switch to press OK, so a missing page ends the modal loop and does not hold up
      // the run.
      if (type == nullptr) break;
      EXPECT_EQ(SendMessageW(type, CB_GETCOUNT, 0, 0), 3);
      EXPECT_EQ(WindowText(PageItem(frame, ids::txtRemoteHost)),
                L"loaded.example");
      EXPECT_TRUE(Shown(frame, ids::frmCommPort));
      EXPECT_FALSE(Shown(frame, ids::frmTCPClient));
      // Picking another link must swap the visible group of settings at once, before anything is
      // applied.
      Choose(type, kvTCPClient);
      EXPECT_TRUE(Shown(frame, ids::frmTCPClient));
      EXPECT_FALSE(Shown(frame, ids::frmCommPort));
      EXPECT_FALSE(Shown(frame, ids::frmTCPServer));
      Type(PageItem(frame, ids::txtRemotePort), L"10002");
      SavePage(frame, "CommPort");
      return false;
    }
    case 1:
      PropSheet_SetCurSel(frame, nullptr, 1);
      SendMessageW(PageItem(frame, ids::optNotify0 + 1), BM_CLICK, 0, 0);
      SavePage(frame, "WtNotify");
      return false;
    case 2: {
      PropSheet_SetCurSel(frame, nullptr, 2);
      HWND every = PageItem(frame, ids::optNotify0 + 1);
      // The test set kvEveryStatus on the control before opening the frame, so this button should
      // be checked without a click.
      EXPECT_EQ(SendMessageW(every, BM_GETCHECK, 0, 0), BST_CHECKED);
      SavePage(frame, "StatNotify");
      return false;
    }
    case 3: {
      // Updates: Async disables the rate list, Metro enables it.
      PropSheet_SetCurSel(frame, nullptr, 3);
      HWND mode = PageItem(frame, ids::lstOpModePP);
      HWND rate = PageItem(frame, ids::lstSyncRatePP);
      // The list's position is compared with the enumeration value itself, so the items must stand
      // in the order of the enumeration.
      EXPECT_EQ(SendMessageW(mode, CB_GETCURSEL, 0, 0), kvAsync);
      EXPECT_FALSE(IsWindowEnabled(rate));
      Choose(mode, kvSyncMetro);
      EXPECT_TRUE(IsWindowEnabled(rate));
      Choose(rate, kvSync5PerSec);
      SavePage(frame, "Updates");
      return false;
    }
    default: break;
  }
  SendMessageW(GetDlgItem(frame, IDOK), BM_CLICK, 0, 0);
  return true;
}

TEST_F(Container, ShowsTheFourPagesInTheSystemPropertyFrame) {
  BSTR loaded_host = SysAllocString(L"loaded.example");
  ASSERT_EQ(control_->put_RemoteHost(loaded_host), S_OK);
  SysFreeString(loaded_host);
  ASSERT_EQ(control_->put_StatusNotification(kvEveryStatus), S_OK);
  ASSERT_EQ(control_->put_OpMode(kvAsync), S_OK);
  // Rises once for each tick that found the frame; ticks before it appears do not use up a stage.
  int stage = 0;
  // Starts as a failure, so a call that did not run cannot look like a success.
  HRESULT shown = E_FAIL;
  WhileModal([&] { shown = ShowFrame(*control_, form_->window()); },
             [&]() -> bool {
               HWND frame = ThreadDialog(L"Kolvar");
               if (frame == nullptr) return false;
               return DriveSystemFrame(frame, stage++);
             });
  EXPECT_EQ(shown, S_OK);

  // The Properties verb, as a form designer gives it, shows the same
  // four pages.
  Ref<IOleObject> object;
  Ask(IID_IOleObject, object);
  HRESULT verb = E_FAIL;
  WhileModal(
      [&] {
        verb = object->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0,
                              form_->window(), nullptr);
      },
      [&] {
        HWND frame = ThreadDialog(L"Kolvar");
        if (frame == nullptr) return false;
        // The pages' contents were checked above, so counting the tabs is enough here, and Cancel
        // closes the frame.
        EXPECT_EQ(TabCtrl_GetItemCount(PropSheet_GetTabControl(frame)), 4);
        SendMessageW(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
        return true;
      });
  EXPECT_EQ(verb, S_OK);
}

// A property frame of the test's own that drives the pages as Windows'
// frame does: each page on a page site, Apply when the user applies.
// Wine's frame shows the pages, but its page site ignores OnStatusChange
// and it never calls IPropertyPage::Apply.
class PageSite final : public IPropertyPageSite {
 public:
  DWORD status = 0;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) ||
        IsEqualIID(iid, IID_IPropertyPageSite)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OnStatusChange(DWORD flags) override {
    // Flags are added and not cleared, so a flag seen here was raised at some time since the page
    // was opened, not necessarily in the latest call.
    status |= flags;
    return S_OK;
  }
  STDMETHODIMP GetLocaleID(LCID* locale) override {
    *locale = LOCALE_USER_DEFAULT;
    return S_OK;
  }
  STDMETHODIMP GetPageContainer(IUnknown** container) override {
    *container = nullptr;
    return E_NOTIMPL;
  }
  // S_FALSE tells the page that the site did not use the key, leaving it to the page.
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
};

// One page of the control's, made by its class identifier, on a site, for
// the selected controls, shown in the form.
class OpenPage {
 public:
  // Follows the order a property frame keeps: site first, then the objects, then Activate and
  // Show, because the page needs both before it can build and fill its window. EXPECT is used
  // throughout since ASSERT cannot be used in a constructor.
  OpenPage(const CLSID& id, std::vector<IUnknown*> selected, HWND form) {
    EXPECT_EQ(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IPropertyPage, page_.Void()),
              S_OK);
    if (page_.get() == nullptr) return;
    EXPECT_EQ(page_->SetPageSite(&site), S_OK);
    EXPECT_EQ(
        page_->SetObjects(static_cast<ULONG>(selected.size()), selected.data()),
        S_OK);
    PROPPAGEINFO info{};
    EXPECT_EQ(page_->GetPageInfo(&info), S_OK);
    // The title is the page's allocation handed to the caller, so it is copied and then freed.
    caption = info.pszTitle != nullptr ? info.pszTitle : L"";
    CoTaskMemFree(info.pszTitle);
    const RECT place{0, 0, info.size.cx, info.size.cy};
    EXPECT_GT(info.size.cx, 0);
    EXPECT_EQ(page_->Activate(form, &place, TRUE), S_OK);
    EXPECT_EQ(page_->Show(SW_SHOW), S_OK);
    form_ = form;
  }
  // Undoes the constructor in reverse: the window goes, then the page drops its controls, then its
  // site. The members still exist while this body runs.
  ~OpenPage() {
    if (page_.get() != nullptr) {
      page_->Deactivate();
      page_->SetObjects(0, nullptr);
      page_->SetPageSite(nullptr);
    }
  }
  OpenPage(const OpenPage&) = delete;
  OpenPage& operator=(const OpenPage&) = delete;

  IPropertyPage* operator->() { return page_.get(); }
  HWND Item(int id) const { return Descendant(form_, id); }

  // Declared before page_, so it is destroyed after it. The page may use the site up to its last
  // release, and the site's constant counts do not keep it alive.
  PageSite site;
  std::wstring caption;

 private:
  Ref<IPropertyPage> page_;
  HWND form_ = nullptr;
};

// A property by name, late bound, as a whole number.
long Number(_Kolvar& control, const wchar_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  EXPECT_EQ(control.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id),
            S_OK);
  DISPPARAMS none{};
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(
      control.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                     &none, &value, nullptr, nullptr),
      S_OK);
  // Converted in place, so a property of any numeric type, such as a 16-bit integer, can be
  // compared as a long.
  VariantChangeType(&value, &value, 0, VT_I4);
  const long number = V_I4(&value);
  VariantClear(&value);
  return number;
}

// A form designer's sink of the control's property changes.
class ChangeSink final : public IPropertyNotifySink {
 public:
  // In the order of arrival with repeats kept, so a test can check the order in which a page
  // writes its properties.
  std::vector<DISPID> changed;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) ||
        IsEqualIID(iid, IID_IPropertyNotifySink)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OnChanged(DISPID id) override {
    changed.push_back(id);
    return S_OK;
  }
  STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
};

// Gives DISPID_UNKNOWN for a name the control does not have.
DISPID IdOf(_Kolvar& control, const wchar_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  control.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

void SavePageOf(const OpenPage& page, int id, const char* name) {
  // The page's window is found as the parent of one of its controls, so id must be a direct child
  // of the page.
  EXPECT_TRUE(SavePng(GrabWindow(GetParent(page.Item(id)), false),
                      Picture(std::string("win_own_frame_") + name)));
}

TEST_F(Container, AppliesEachPageToEverySelectedControl) {
  HWND second_host = nullptr;
  Ref<_Kolvar> second;
  Place(*form_, second_host, second);
  // The two controls start with different choices, so the later check on both can pass only if
  // applying the page changed the second one.
  ASSERT_EQ(control_->put_WtNotification(kvEveryWeight), S_OK);
  ASSERT_EQ(second->put_WtNotification(kvNoWtNotification), S_OK);
  ASSERT_EQ(control_->put_OpMode(kvAsync), S_OK);
  ASSERT_EQ(control_->put_SyncRate(kvSync7PerSec), S_OK);
  std::vector<IUnknown*> selected = {control_.get(), second.get()};
  std::vector<_Kolvar*> both = {control_.get(), second.get()};
  // The frame's window, beside the form.
  Form frame(L"Kolvar page frame", 460, 300);
  // The designer hears of each property the pages write.
  Ref<IConnectionPointContainer> points;
  Ask(IID_IConnectionPointContainer, points);
  Ref<IConnectionPoint> notify;
  ASSERT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, notify.Out()),
            S_OK);
  ChangeSink changes;
  DWORD cookie = 0;
  // The sink listens to the first control alone, so what the pages write to the second is not
  // recorded. It lives on the stack, which is why the Unadvise at the end has to come before it
  // goes.
  ASSERT_EQ(notify->Advise(&changes, &cookie), S_OK);

  {
    OpenPage page(CLSID_CommPort, selected, frame.window());
    EXPECT_EQ(page.caption, L"Commmunications");
    // Loading marks the page changed, and the site hears of it.
    EXPECT_TRUE(page.site.status & PROPPAGESTATUS_DIRTY);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    Choose(page.Item(ids::cmbCommType), kvTCPServer);
    EXPECT_TRUE(IsWindowVisible(page.Item(ids::frmTCPServer)));
    EXPECT_FALSE(IsWindowVisible(page.Item(ids::frmTCPClient)));
    EXPECT_FALSE(IsWindowVisible(page.Item(ids::frmCommPort)));
    Type(page.Item(ids::txtLocalPort), L"10007");
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    for (_Kolvar* k : both) {
      EXPECT_EQ(Number(*k, L"CommType"), kvTCPServer);
      EXPECT_EQ(Number(*k, L"LocalPort"), 10007);
    }
    // Six entries in this exact order: applying writes all the page's properties, also those the
    // user left alone. The order matters again below, where the remote port is written before the
    // local one.
    const std::vector<DISPID> written = {
        IdOf(*control_, L"CommType"),   IdOf(*control_, L"CommPort"),
        IdOf(*control_, L"Settings"),   IdOf(*control_, L"RemoteHost"),
        IdOf(*control_, L"RemotePort"), IdOf(*control_, L"LocalPort")};
    EXPECT_EQ(changes.changed, written);
    // A port that is no number ends the apply at its box and says why on
    // the page; the local port after it is not written.
    Type(page.Item(ids::txtRemotePort), L"ten");
    // Changed together with the faulty remote port to show where the apply stops: LocalPort must
    // still read 10007 afterwards, and becomes 10009 once the remote port is mended.
    Type(page.Item(ids::txtLocalPort), L"10009");
    EXPECT_EQ(page->Apply(), E_FAIL);
    HWND error = page.Item(ids::lblApplyError);
    EXPECT_TRUE(IsWindowVisible(error));
    const std::wstring text = WindowText(error);
    // Position 0 means the message begins with these words; what follows them is left open.
    EXPECT_EQ(text.find(L"Commmunications: Remote Port: \"ten\" is not a whole "
                        L"number"),
              0u)
        << std::string(text.begin(), text.end());
    EXPECT_EQ(GetFocus(), page.Item(ids::txtRemotePort));
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_EQ(Number(*control_, L"LocalPort"), 10007);
    SavePageOf(page, ids::cmbCommType, "CommPort_error");
    Type(page.Item(ids::txtRemotePort), L"10002");
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_FALSE(IsWindowVisible(error));
    for (_Kolvar* k : both) EXPECT_EQ(Number(*k, L"LocalPort"), 10009);
  }
  {
    // The first control's choice shown, and applied to both.
    OpenPage page(CLSID_WtNotify, selected, frame.window());
    EXPECT_EQ(page.caption, L"Wt Notify");
    EXPECT_EQ(SendMessageW(page.Item(ids::optNotify0 + 1), BM_GETCHECK, 0, 0),
              BST_CHECKED);
    // Applied without a click, so what reaches both controls is the choice loaded from the first.
    EXPECT_EQ(page->Apply(), S_OK);
    for (_Kolvar* k : both) {
      EXPECT_EQ(Number(*k, L"WtNotification"), kvEveryWeight);
    }
  }
  {
    OpenPage page(CLSID_StatNotify, selected, frame.window());
    EXPECT_EQ(page.caption, L"Status Notify");
    SendMessageW(page.Item(ids::optNotify0 + 2), BM_CLICK, 0, 0);
    EXPECT_EQ(page->Apply(), S_OK);
    for (_Kolvar* k : both) {
      EXPECT_EQ(Number(*k, L"StatusNotification"), kvChangedStatus);
    }
  }
  {
    // Async: the rate list disabled, yet showing and applying the rate.
    OpenPage page(CLSID_Updates, selected, frame.window());
    EXPECT_EQ(page.caption, L"Updates");
    HWND rate = page.Item(ids::lstSyncRatePP);
    EXPECT_FALSE(IsWindowEnabled(rate));
    // A disabled list must still be filled, because its value is applied all the same.
    EXPECT_EQ(SendMessageW(rate, CB_GETCURSEL, 0, 0), kvSync7PerSec);
    EXPECT_EQ(page->Apply(), S_OK);
    for (_Kolvar* k : both) {
      EXPECT_EQ(Number(*k, L"OpMode"), kvAsync);
      EXPECT_EQ(Number(*k, L"SyncRate"), kvSync7PerSec);
    }
    Choose(page.Item(ids::lstOpModePP), kvSyncStdReso);
    EXPECT_TRUE(IsWindowEnabled(rate));
    EXPECT_EQ(page->Apply(), S_OK);
    for (_Kolvar* k : both) EXPECT_EQ(Number(*k, L"OpMode"), kvSyncStdReso);
  }
  {
    // A rate without an item selects none and is written back as it was.
    ASSERT_EQ(control_->put_SyncRate(static_cast<KV_SYNCRATE_ENUM>(11)), S_OK);
    OpenPage page(CLSID_Updates, selected, frame.window());
    EXPECT_EQ(SendMessageW(page.Item(ids::lstSyncRatePP), CB_GETCURSEL, 0, 0),
              CB_ERR);
    EXPECT_EQ(page->Apply(), S_OK);
    for (_Kolvar* k : both) EXPECT_EQ(Number(*k, L"SyncRate"), 11);
  }
  EXPECT_EQ(notify->Unadvise(cookie), S_OK);
}

// --- The About box ---

bool HasColour(const Grab& grab, const RECT& r, COLORREF colour) {
  // The right and bottom edges are exclusive, and the search also ends at the edge of the grab, so
  // a rectangle reaching past it is cut. The colour must match exactly, in at least one pixel.
  for (LONG y = r.top; y < r.bottom && y < grab.height; ++y) {
    for (LONG x = r.left; x < r.right && x < grab.width; ++x) {
      if (grab.At(x, y) == colour) return true;
    }
  }
  return false;
}

// Runs inside the box's modal loop. A failed assertion returns from here to the step, which still
// presses OK, so the box closes either way.
void CheckAboutBox(HWND box) {
  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr) << "the box has an owner";
  EXPECT_EQ(WindowText(box), Wide(about::kCaption));
  const SIZE client = ClientSize(box);
  // The width may exceed the nominal one, while the height below must match it.
  EXPECT_GE(client.cx, TwipsToPixels(about::kWidth));
  EXPECT_EQ(client.cy, TwipsToPixels(about::kHeight));
  std::map<std::wstring, HWND> labels;
  // Keyed by text, so children with the same text share one entry and the last one enumerated
  // stays.
  for (HWND child : Descendants(box)) labels[WindowText(child)] = child;
  const struct {
    const char* text;
    int left, top;
  } placed[] = {
      {about::kTitle, about::kTitleLeft, about::kTitleTop},
      {about::kSerialLine, about::kSerialLeft, about::kSerialTop},
      {about::kTcpLine, about::kTcpLeft, about::kTcpTop},
      {about::kMakerLines[0], about::kMakerLeft, about::kMakerTops[0]},
      {about::kMakerLines[1], about::kMakerLeft, about::kMakerTops[1]},
      {about::kWindowsMakerLine, about::kMakerLeft, about::kMakerTops[2]},
      {about::kLegalNotice, about::kLegalLeft, about::kLegalTop},
  };
  for (const auto& p : placed) {
    const auto found = labels.find(Wide(p.text));
    ASSERT_NE(found, labels.end()) << p.text;
    EXPECT_TRUE(IsWindowVisible(found->second)) << p.text;
    const RECT r = PlaceIn(box, found->second);
    EXPECT_EQ(r.left, TwipsToPixels(p.left)) << p.text;
    EXPECT_EQ(r.top, TwipsToPixels(p.top)) << p.text;
  }
  const auto prototype = labels.find(Wide(about::kPrototype));
  ASSERT_NE(prototype, labels.end());
  // The label has to exist and be hidden, so finding it is asserted before its visibility is
  // tested.
  EXPECT_FALSE(IsWindowVisible(prototype->second));
  const auto ok = labels.find(Wide(about::kOk));
  ASSERT_NE(ok, labels.end());
  EXPECT_EQ(ClassOf(ok->second), L"Button");
  const RECT ok_place = PlaceIn(box, ok->second);
  EXPECT_EQ(ok_place.top, TwipsToPixels(about::kOkTop));
  EXPECT_EQ(ok_place.bottom - ok_place.top, TwipsToPixels(about::kOkHeight));
  EXPECT_EQ(ok_place.right - ok_place.left, TwipsToPixels(about::kOkWidth));

  // The version as (major.minor.revision), in dark red, beside the title.
  HWND version = nullptr;
  for (const auto& [text, child] : labels) {
    // The version changes from build to build, so its label is found by its shape: round brackets
    // with something between them.
    if (text.size() > 2 && text.front() == L'(' && text.back() == L')') {
      version = child;
    }
  }
  ASSERT_NE(version, nullptr) << "no version text";
  const std::wstring text = WindowText(version);
  // Nothing but digits, dots and the brackets may occur: "(1.2.3)" passes, while a letter anywhere
  // would give its position in place of npos.
  EXPECT_EQ(text.find_first_not_of(L"(0123456789.)"), std::wstring::npos);
  const RECT version_place = PlaceIn(box, version);
  // The label may stand further right than its nominal place, but its top must be exact.
  EXPECT_GE(version_place.left, TwipsToPixels(about::kVersionLeft));
  EXPECT_EQ(version_place.top, TwipsToPixels(about::kVersionTop));
  const Grab grab = GrabWindow(box, false);
  EXPECT_TRUE(HasColour(grab, version_place, RGB(128, 0, 0)));
  // The legal notice was found by the loop above, so this lookup does not add an empty entry to
  // the map.
  EXPECT_TRUE(HasColour(grab, PlaceIn(box, labels[Wide(about::kLegalNotice)]),
                        RGB(0, 0, 128)));
  EXPECT_TRUE(SavePng(GrabWindow(box, true), Picture("win_about_box")));
}

TEST_F(Container, ShowsTheAboutBoxModallyWithoutAnOwner) {
  // Shown twice to prove that closing the box leaves the control able to open it again.
  for (int time = 0; time < 2; ++time) {
    HRESULT hr = E_FAIL;
    WhileModal([&] { hr = control_->AboutBox(); },
               [&] {
                 HWND box = ThreadDialog(Wide(about::kCaption));
                 if (box == nullptr) return false;
                 CheckAboutBox(box);
                 SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
                 return true;
               });
    EXPECT_EQ(hr, S_OK);
  }
  // The container's About verb shows the same box.
  Ref<IOleObject> object;
  Ask(IID_IOleObject, object);
  HRESULT hr = E_FAIL;
  WhileModal(
      [&] {
        // Positive verb numbers are the control's own, unlike the predefined negative ones such as
        // OLEIVERB_PROPERTIES. The form is passed as the parent window here.
        hr = object->DoVerb(1, nullptr, nullptr, 0, form_->window(), nullptr);
      },
      [&] {
        HWND box = ThreadDialog(Wide(about::kCaption));
        if (box == nullptr) return false;
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        return true;
      });
  EXPECT_EQ(hr, S_OK);
}

}  // namespace
}  // namespace kolvar
