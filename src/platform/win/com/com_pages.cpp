// The four property pages on Win32 dialogs: CommPort, WtNotify, StatNotify
// and Updates, with the Qt pages' texts, lists, frames and rules.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <array>

#include "com_property_page.h"
#include "module.h"
#include "page_controls.h"

namespace kolvar::com {
namespace {

namespace ids = page_controls;

// SS_NOPREFIX keeps an ampersand in a label as a character instead of making it an access key.
constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX | WS_VISIBLE;
constexpr DWORD kFrame = BS_GROUPBOX | WS_VISIBLE;
constexpr DWORD kBox = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
// No CBS_SORT: items stay in the order Fill adds them, so a selection index is also the index in
// the page's item array.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE;

// Not in every SDK's headers: a drop-down list's text while nothing is
// chosen.
constexpr UINT kSetCueBanner = 0x1703;

// The list copies each string during SendMessageW, so the temporary wide text need live no longer
// than the call.
template <std::size_t N>
void Fill(HWND list, const std::array<const char*, N>& items) {
  for (const char* item : items) {
    SendMessageW(list, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(Wide(item).c_str()));
  }
}

// Gives CB_ERR, which is -1, while nothing is chosen.
int Selected(HWND list) {
  return static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0));
}

// Selects value's item, or none with the value named instead.
void ShowChoice(HWND list, pages::ListChoice& choice, int32_t value) {
  // CB_SETCURSEL sends no CBN_SELCHANGE, so each Load has to run the matching click method itself.
  // An index of -1 clears the selection.
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(choice.Show(value)), 0);
  SendMessageW(list, kSetCueBanner, 0,
               reinterpret_cast<LPARAM>(Wide(choice.Placeholder()).c_str()));
}

// The connection page: a type list above three settings frames, of which the chosen type shows at
// most one. Load fills every box from the first control, and ApplyTo writes the boxes to all the
// selected controls.
class CommPortPage final : public ComPropertyPage {
 public:
  CommPortPage() : ComPropertyPage(pages::kCommPortPage, 250, 100) {}

 private:
  void Layout(DialogTemplate& d) override {
    d.Add(ids::frmCommType, L"BUTTON", Wide(pages::kCommTypeFrame), kFrame, 7,
          7, 150, 32);
    // A drop-down's height includes its opened list, hence 60 for a control that looks one line
    // high when closed.
    d.Add(ids::cmbCommType, L"COMBOBOX", L"", kList, 14, 19, 136, 60);
    // The three settings frames share the client frame's place.
    const short top = 44;
    // Adds a label and its edit box, with y counted from the frame's top. For y = 12 the box is at
    // 44 + 12 = 56 and the label at 58, two units lower so that their texts line up.
    auto row = [&](WORD label, const char* text, WORD box, short y,
                   short width) {
      d.Add(label, L"STATIC", Wide(text), kLabel, 14,
            static_cast<short>(top + y + 2), 48, 8);
      d.Add(box, L"EDIT", L"", kBox, 64, static_cast<short>(top + y), width,
            12);
    };
    d.Add(ids::frmTCPClient, L"BUTTON", Wide(pages::kTcpClientFrame), kFrame, 7,
          top, 150, 48);
    row(ids::lblRemoteHost, pages::kRemoteHostLabel, ids::txtRemoteHost, 12,
        86);
    row(ids::lblRemotePort, pages::kRemotePortLabel, ids::txtRemotePort, 28,
        32);
    d.Add(ids::frmCommPort, L"BUTTON", Wide(pages::kCommPortFrame), kFrame, 7,
          top, 150, 48);
    row(ids::lblPort, pages::kPortLabel, ids::txtCommPort, 12, 32);
    row(ids::lblSettings, pages::kSettingsLabel, ids::txtCommSettings, 28, 86);
    d.Add(ids::frmTCPServer, L"BUTTON", Wide(pages::kTcpServerFrame), kFrame, 7,
          top, 150, 32);
    row(ids::lblLocalPort, pages::kLocalPortLabel, ids::txtLocalPort, 12, 32);
  }

  // Puts in what does not depend on a control. The list needs its items before Load can select
  // one.
  void Prepare() override {
    Fill(Item(ids::cmbCommType), pages::kCommTypeItems);
    SetText(ids::txtCommSettings, pages::kDefaultSettings);
    SetText(ids::txtRemotePort, pages::kDefaultTcpPort);
    SetText(ids::txtLocalPort, pages::kDefaultTcpPort);
    for (WORD id : {ids::txtRemotePort, ids::txtLocalPort}) {
      // The limit binds what the user types, not text set by the program.
      SendMessageW(Item(id), EM_LIMITTEXT, pages::kPortLength, 0);
    }
    AddTip(ids::txtRemoteHost, pages::kRemoteHostTip);
    // Nothing is chosen yet, so no settings frame shows.
    ShowFrames(pages::SettingsFrame::kNone);
  }

  void AddTip(WORD id, const char* text) {
    // The tooltip class must be registered before a window of it can be created.
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    HWND dialog = GetParent(Item(id));
    HWND tip =
        CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, dialog, nullptr, Module(), nullptr);
    // The tip is only an aid, so the page goes on without it.
    if (tip == nullptr) return;
    std::wstring wide = Wide(text);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId a window handle rather than a number. TTF_SUBCLASS lets the tooltip
    // watch that window's mouse messages itself, so the dialog need not relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(Item(id));
    // The text field is a non-const pointer, hence the mutable local string; the tooltip keeps its
    // own copy.
    tool.lpszText = wide.data();
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }

  // Shows one frame's controls and hides the others, which must not overlap it as they share its
  // place. kNone matches no row of the table, so it hides all three.
  void ShowFrames(pages::SettingsFrame shown) {
    using F = pages::SettingsFrame;
    const struct {
      F frame;
      std::array<WORD, 5> controls;
    } frames[] = {
        {F::kTcpClient,
         {ids::frmTCPClient, ids::lblRemoteHost, ids::txtRemoteHost,
          ids::lblRemotePort, ids::txtRemotePort}},
        {F::kCommPort,
         {ids::frmCommPort, ids::lblPort, ids::txtCommPort, ids::lblSettings,
          ids::txtCommSettings}},
        {F::kTcpServer,
         {ids::frmTCPServer, ids::lblLocalPort, ids::txtLocalPort, 0, 0}},
    };
    for (const auto& f : frames) {
      for (WORD id : f.controls) {
        // 0 only pads the server's shorter row to five entries.
        if (id != 0) ShowWindow(Item(id), f.frame == shown ? SW_SHOW : SW_HIDE);
      }
    }
  }

  // Runs on the user's choice and from Load, so loading marks the page changed too.
  void CommTypeClick() {
    SetChanged(true);
    ShowFrames(pages::FrameFor(Selected(Item(ids::cmbCommType))));
  }

  void Load(Kolvar& first) override {
    const pages::CommPortFields f = pages::LoadCommPort(first);
    // Choosing the item runs the list's click, as the user's choice would.
    ShowChoice(Item(ids::cmbCommType), comm_type_, f.comm_type);
    CommTypeClick();
    SetText(ids::txtCommPort, f.comm_port);
    SetText(ids::txtCommSettings, f.settings);
    SetText(ids::txtRemoteHost, f.remote_host);
    SetText(ids::txtRemotePort, f.remote_port);
    SetText(ids::txtLocalPort, f.local_port);
  }

  // Reads all six fields, including those in frames now hidden.
  void ApplyTo(const std::vector<Kolvar*>& controls) override {
    pages::CommPortFields f;
    f.comm_type = comm_type_.Value(Selected(Item(ids::cmbCommType)));
    f.comm_port = Text(ids::txtCommPort);
    f.settings = Text(ids::txtCommSettings);
    f.remote_host = Text(ids::txtRemoteHost);
    f.remote_port = Text(ids::txtRemotePort);
    f.local_port = Text(ids::txtLocalPort);
    pages::ApplyCommPort(controls, f);
  }

  // The array order must follow the field numbers. There is no range check, so field must be 0 to
  // 5; 3, for instance, gives txtRemoteHost.
  WORD FieldControl(int field) const override {
    const WORD controls[] = {ids::cmbCommType,     ids::txtCommPort,
                             ids::txtCommSettings, ids::txtRemoteHost,
                             ids::txtRemotePort,   ids::txtLocalPort};
    return controls[field];
  }

  // The range test relies on the identifiers of the edit boxes lying between frmTCPClient and
  // txtLocalPort; a box numbered outside it would not mark the page changed.
  void Command(WORD id, WORD code) override {
    if (id == ids::cmbCommType && code == CBN_SELCHANGE) {
      CommTypeClick();
    } else if (code == EN_CHANGE && id >= ids::frmTCPClient &&
               id <= ids::txtLocalPort) {
      SetChanged(true);
    }
  }

  // Translates both ways between values and list positions: Load shows a value through it and
  // ApplyTo turns the selection back into one.
  pages::ListChoice comm_type_{static_cast<int>(pages::kCommTypeItems.size())};
};

// One class for both notification pages, which differ only in the NotifyText they are given: page,
// frame, options and the property they read and write.
class NotifyPage final : public ComPropertyPage {
 public:
  explicit NotifyPage(const pages::NotifyText& text)
      : ComPropertyPage(text.page, 250, 72), text_(text) {}

 private:
  void Layout(DialogTemplate& d) override {
    d.Add(ids::frmNotify, L"BUTTON", Wide(text_.frame), kFrame, 7, 7, 236, 58);
    // Only the first button starts a group, so the three exclude one another and share one tab
    // stop. They sit at 20, 33 and 46.
    for (short i = 0; i < 3; ++i) {
      d.Add(static_cast<WORD>(ids::optNotify0 + i), L"BUTTON",
            Wide(text_.options[i]),
            BS_AUTORADIOBUTTON | WS_VISIBLE |
                (i == 0 ? WS_GROUP | WS_TABSTOP : 0),
            14, static_cast<short>(20 + 13 * i), 222, 10);
    }
  }

  bool Checked(int i) const {
    return SendMessageW(Item(static_cast<WORD>(ids::optNotify0 + i)),
                        BM_GETCHECK, 0, 0) == BST_CHECKED;
  }

  void Load(Kolvar& first) override {
    // A value without a button leaves every button clear.
    const int button =
        pages::NotifyButton(pages::ReadNumber(first, text_.property));
    // BM_SETCHECK does not clear the other buttons of a group as a click does, so each of the
    // three is set explicitly.
    for (int i = 0; i < 3; ++i) {
      SendMessageW(Item(static_cast<WORD>(ids::optNotify0 + i)), BM_SETCHECK,
                   i == button ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // As a click on the button would.
    SetChanged(true);
  }

  void ApplyTo(const std::vector<Kolvar*>& controls) override {
    pages::ApplyNotify(
        controls, text_.property,
        pages::NotifyValue({Checked(0), Checked(1), Checked(2)}));
  }

  // The page has a single property, so the field number is ignored. The checked button stands for
  // it, or the first when none is checked.
  WORD FieldControl(int) const override {
    for (int i = 0; i < 3; ++i) {
      if (Checked(i)) return static_cast<WORD>(ids::optNotify0 + i);
    }
    return ids::optNotify0;
  }

  void Command(WORD id, WORD code) override {
    if (code == BN_CLICKED && id >= ids::optNotify0 && id < ids::optNotify0 + 3)
      SetChanged(true);
  }

  // Held by reference, so the text must outlive the page; the create functions below pass the
  // constants from pages.
  const pages::NotifyText& text_;
};

// The page for OpMode and SyncRate. The mode decides whether the rate list can be used, so a
// change of mode goes through OpModeClick.
class UpdatesPage final : public ComPropertyPage {
 public:
  UpdatesPage() : ComPropertyPage(pages::kUpdatesPage, 250, 86) {}

 private:
  void Layout(DialogTemplate& d) override {
    d.Add(ids::frmOpMode, L"BUTTON", Wide(pages::kOpModeFrame), kFrame, 7, 7,
          236, 36);
    d.Add(ids::lstOpModePP, L"COMBOBOX", L"", kList, 14, 19, 80, 80);
    d.Add(ids::Label2, L"STATIC", Wide(pages::kAsyncLabel), kLabel, 100, 18,
          136, 8);
    d.Add(ids::Label3, L"STATIC", Wide(pages::kSyncLabel), kLabel, 100, 28, 136,
          8);
    d.Add(ids::Frame1, L"BUTTON", Wide(pages::kSyncRateFrame), kFrame, 7, 48,
          236, 32);
    d.Add(ids::lstSyncRatePP, L"COMBOBOX", L"", kList, 14, 60, 80, 140);
  }

  void Prepare() override {
    Fill(Item(ids::lstOpModePP), pages::kOpModeItems);
    Fill(Item(ids::lstSyncRatePP), pages::kSyncRateItems);
  }

  // Enabling follows the list's current selection, so Load must select the mode before calling
  // this.
  void OpModeClick() {
    SetChanged(true);
    EnableWindow(Item(ids::lstSyncRatePP),
                 pages::SyncRateEnabled(Selected(Item(ids::lstOpModePP))));
  }

  void Load(Kolvar& first) override {
    // Loading runs each list's click, as the user's choice would: the rate
    // list follows the loaded mode.
    ShowChoice(Item(ids::lstOpModePP), op_mode_,
               pages::ReadNumber(first, "OpMode"));
    OpModeClick();
    ShowChoice(Item(ids::lstSyncRatePP), sync_rate_,
               pages::ReadNumber(first, "SyncRate"));
    SetChanged(true);
  }

  // The rate is written even while its list is disabled.
  void ApplyTo(const std::vector<Kolvar*>& controls) override {
    pages::ApplyUpdates(controls,
                        op_mode_.Value(Selected(Item(ids::lstOpModePP))),
                        sync_rate_.Value(Selected(Item(ids::lstSyncRatePP))));
  }

  // Any field other than kOpModeField leads to the rate list.
  WORD FieldControl(int field) const override {
    return field == pages::kOpModeField ? ids::lstOpModePP : ids::lstSyncRatePP;
  }

  void Command(WORD id, WORD code) override {
    if (code != CBN_SELCHANGE) return;
    if (id == ids::lstOpModePP) {
      OpModeClick();
    } else if (id == ids::lstSyncRatePP) {
      SetChanged(true);
    }
  }

  pages::ListChoice op_mode_{static_cast<int>(pages::kOpModeItems.size())};
  pages::ListChoice sync_rate_{static_cast<int>(pages::kSyncRateItems.size())};
};

}  // namespace

// This and the three functions below fit the create argument of ClassFactory, whose CreateInstance
// releases the new page once after querying it.
IPropertyPage* CreateCommPortPage() { return new CommPortPage(); }
IPropertyPage* CreateWtNotifyPage() { return new NotifyPage(pages::kWtNotify); }
IPropertyPage* CreateStatNotifyPage() {
  return new NotifyPage(pages::kStatNotify);
}
IPropertyPage* CreateUpdatesPage() { return new UpdatesPage(); }

}  // namespace kolvar::com
