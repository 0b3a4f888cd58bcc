// kolvar-setup's window: the property sheet over the controls loaded from
// the files, the About box, and with the test on, the live view of the
// first control's settings against the scale.
#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "kolvar/qt/qt_host.h"
#include "saved_control.h"

class QLabel;
class QPushButton;

namespace kolvar {
class PropertySheet;
}

namespace kolvar::setup {

class LiveView;

class SetupWindow : public QWidget {
  Q_OBJECT

 public:
  // Loads every file (throws kolvar::Error naming the first that cannot be
  // loaded). With test, the first control's settings are tried on the
  // scale, again after each apply.
  SetupWindow(const std::vector<std::string>& paths, bool test,
              QWidget* parent = nullptr);
  ~SetupWindow() override;

  PropertySheet& sheet() { return *sheet_; }
  LiveView* live_view() { return live_; }
  const std::vector<SavedControl>& controls() const { return controls_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Saves every control; the first failure in words, or empty.
  QString SaveAll();

  // Design mode: the pages edit the controls; nothing talks to a scale.
  QtHost design_host_;
  std::vector<SavedControl> controls_;
  PropertySheet* sheet_ = nullptr;
  LiveView* live_ = nullptr;
  bool started_ = false;
};

}  // namespace kolvar::setup
