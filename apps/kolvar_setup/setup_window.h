// kolvar-setup's window: the property sheet over the controls loaded from
// the files, the About box, the serial device they open, and with the test
// on, the live view of the first control's settings against the scale.
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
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
class SerialDevicePanel;

class SetupWindow : public QWidget {
  Q_OBJECT

 public:
  // Loads every file (throws kolvar::Error naming the first that cannot be
  // loaded). With test, the first control's settings are tried on the
  // scale, again after each apply. The serial devices offered are those of
  // the machine under device_root ("/" but in tests).
  SetupWindow(const std::vector<std::string>& paths, bool test,
              const std::filesystem::path& device_root = "/",
              QWidget* parent = nullptr);
  ~SetupWindow() override;

  PropertySheet& sheet() { return *sheet_; }
  LiveView* live_view() { return live_; }
  SerialDevicePanel& device_panel() { return *device_panel_; }
  const std::vector<SavedControl>& controls() const { return controls_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Saves every control; the first failure in words, or empty.
  QString SaveAll();

  // Design mode: the pages edit the controls; nothing talks to a scale.
  QtHost design_host_;
  std::vector<SavedControl> controls_;
  PropertySheet* sheet_ = nullptr;
  SerialDevicePanel* device_panel_ = nullptr;
  LiveView* live_ = nullptr;
  bool started_ = false;
};

}  // namespace kolvar::setup
