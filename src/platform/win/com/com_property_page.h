// A property page of the control as a COM property page on a Win32 dialog:
// the page services of a property sheet mapped to the frame's page site
// (SelectedControls from SetObjects, item 0 shown; Changed to
// OnStatusChange; ApplyChanges to Apply, writing every selected control).
// The pages themselves give their dialog, their loading and their apply,
// on the rules they share with the Qt pages.
#pragma once

#include <ocidl.h>
#include <windows.h>

#include <string>
#include <vector>

#include "dialog_template.h"
#include "kolvar/kolvar.h"
#include "pages/page_rules.h"

namespace kolvar::com {

class KolvarObject;

class ComPropertyPage : public IPropertyPage {
 public:
  // IUnknown.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IPropertyPage.
  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
  STDMETHODIMP Show(UINT command) override;
  STDMETHODIMP Move(LPCRECT rect) override;
  STDMETHODIMP IsPageDirty() override;
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCOLESTR help_dir) override;
  STDMETHODIMP TranslateAccelerator(MSG* message) override;

 protected:
  // A page of width by height dialog units (the error line below them).
  ComPropertyPage(const pages::PageName& name, short width, short height);
  virtual ~ComPropertyPage();

  // The page's controls.
  virtual void Layout(DialogTemplate& dialog) = 0;
  // After the dialog is made.
  virtual void Prepare() {}
  // Loads the fields from the first selected control, as its
  // SelectionChanged.
  virtual void Load(Kolvar& first) = 0;
  // Writes the fields; throws pages::FieldError.
  virtual void ApplyTo(const std::vector<Kolvar*>& controls) = 0;
  // The control that holds a field of the page.
  virtual WORD FieldControl(int field) const = 0;
  // A control's notification (WM_COMMAND).
  virtual void Command(WORD id, WORD code) = 0;

  void SetChanged(bool changed);
  HWND Item(WORD id) const { return GetDlgItem(dialog_, id); }
  std::string Text(WORD id) const;
  void SetText(WORD id, const std::string& text);

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM w, LPARAM l);
  DialogTemplate Template(DWORD style);
  void ReleaseObjects();
  void LoadSelection();
  void ShowError(const std::string& text);

  ULONG references_ = 1;
  pages::PageName name_;
  short width_;
  short height_;
  HWND dialog_ = nullptr;
  IPropertyPageSite* site_ = nullptr;
  std::vector<KolvarObject*> objects_;
  bool changed_ = false;
  // While the page fills its controls: their notices are no edits.
  bool preparing_ = false;
};

// The four pages, made by their class factories.
IPropertyPage* CreateCommPortPage();
IPropertyPage* CreateWtNotifyPage();
IPropertyPage* CreateStatNotifyPage();
IPropertyPage* CreateUpdatesPage();

}  // namespace kolvar::com
