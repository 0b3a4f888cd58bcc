// Beside the property sheet: the serial device the selected controls open
// (their DevicePath), chosen from the machine's serial devices or typed,
// or none, when the Communications page's port number decides.
#pragma once

#include <QString>
#include <filesystem>

#include "kolvar/qt/property_page.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kolvar::setup {

class SerialDevicePanel : public PropertyPage {
  Q_OBJECT

 public:
  // Lists the devices of the machine under root ("/" but in tests).
  explicit SerialDevicePanel(std::filesystem::path root = "/",
                             QWidget* parent = nullptr);

  // Lists the devices again (one plugged in since), keeping the choice.
  void Refresh();
  // The path the controls get on apply; empty for none.
  QString Path() const;
  // The link type chosen on the Communications page: the device is edited
  // only for the serial link, which alone opens it.
  void ShowLinkType(int32_t comm_type);

  void SelectionChanged() override;
  void ApplyChanges() override;

 private:
  void ShowNote();
  void ShowStart();

  std::filesystem::path root_;
  // Changes made by the panel itself, not by the person.
  bool loading_ = false;
  QComboBox* path_;
  QPushButton* refresh_;
  QLabel* note_;
  bool serial_ = true;
};

}  // namespace kolvar::setup
