// The control's four property pages, in the order a sheet offers them:
// CommPort (the link), WtNotify and StatNotify (when weights and statuses
// raise OnScaleComm), Updates (OpMode and SyncRate). Every control of a page
// carries its classic name as its object name; an option-button array's
// buttons share the array's name and carry their "Index".
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "kolvar/qt/property_page.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace kolvar {

// A list whose item position is a property value. A value that has no item
// shows no item, the list naming the value instead, and is written back as
// it was until the user chooses an item.
class ValueList {
 public:
  explicit ValueList(QComboBox* box) : box_(box) {}
  void Show(int32_t value);
  int32_t Value() const;
  QComboBox* box() const { return box_; }

 private:
  QComboBox* box_;
  int32_t unlisted_ = -1;
};

class CommPortPage : public PropertyPage {
  Q_OBJECT

 public:
  explicit CommPortPage(QWidget* parent = nullptr);
  void SelectionChanged() override;
  void ApplyChanges() override;
  // The link type chosen on the page, applied or not (-1: none chosen).
  int32_t ChosenCommType() const;

 signals:
  // The link type chosen changed, by the user or by loading.
  void CommTypeChosen(int32_t comm_type);

 private:
  void CommTypeClick();

  ValueList comm_type_;
  QGroupBox* frm_comm_type_;
  QGroupBox* frm_comm_port_;
  QGroupBox* frm_tcp_client_;
  QGroupBox* frm_tcp_server_;
  QLineEdit* txt_comm_port_;
  QLineEdit* txt_comm_settings_;
  QLineEdit* txt_remote_host_;
  QLineEdit* txt_remote_port_;
  QLineEdit* txt_local_port_;
};

// WtNotify and StatNotify: one frame of three option buttons, the button's
// index being the property's value.
class NotifyPage : public PropertyPage {
  Q_OBJECT

 public:
  void SelectionChanged() override;
  void ApplyChanges() override;
  QRadioButton* Option(int index) const { return options_[index]; }

 protected:
  NotifyPage(const char* name, const QString& caption, const char* property,
             const char* array, const QString& frame_caption,
             const std::array<QString, 3>& captions, QWidget* parent);

 private:
  void OptionClick();

  const char* property_;
  QButtonGroup* group_;
  std::array<QRadioButton*, 3> options_{};
};

class WtNotifyPage : public NotifyPage {
  Q_OBJECT

 public:
  explicit WtNotifyPage(QWidget* parent = nullptr);
};

class StatNotifyPage : public NotifyPage {
  Q_OBJECT

 public:
  explicit StatNotifyPage(QWidget* parent = nullptr);
};

class UpdatesPage : public PropertyPage {
  Q_OBJECT

 public:
  explicit UpdatesPage(QWidget* parent = nullptr);
  void SelectionChanged() override;
  void ApplyChanges() override;

 private:
  void OpModeClick();
  void SyncRateClick();

  ValueList op_mode_;
  ValueList sync_rate_;
};

}  // namespace kolvar
