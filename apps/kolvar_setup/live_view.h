// The setup program's test: a copy of the control under edit, on a host in
// run mode, with its link opened and the scale's weight, units and status
// shown as they come, so a person can check the settings against the
// scale before saving them. The weight is the standard one, as the scale
// shows it, unless the person chooses the high or metrology resolution;
// each new test, and each choice, starts again from "no reading".
#pragma once

#include <QGroupBox>
#include <QTimer>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "kolvar/property_file.h"
#include "kolvar/qt/qt_host.h"
#include "kolvar/scale.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace kolvar::setup {

class LiveView : public QGroupBox {
  Q_OBJECT

 public:
  explicit LiveView(QWidget* parent = nullptr);
  ~LiveView() override;

  // Tests these settings, from now on (again, when a test runs already).
  void Start(const Kolvar& settings);
  // Ends the test; a wait for the scale on the stack is abandoned first.
  void Stop();
  // A wait for the scale is on the stack.
  bool Busy() const { return busy_; }
  // The first outcome is shown: the reason of a failed opening, or a
  // reading.
  bool Settled() const { return settled_; }

 signals:
  void SettledNow();
  // The test has ended and no wait is on the stack any more.
  void Stopped();

 private:
  void Open();
  void Poll();
  void Show();
  void ShowLink(const QString& text, bool failed);
  void ClearReading();
  void AskAtResolution();
  void ChooseResolution();
  void Settle();
  // A scale is destroyed only when nothing of its own is on the stack (an
  // update tick, a component event, a wait of ours): until then it is kept
  // here, its polling stopped.
  void Retire();
  void Sweep();

  QtHost host_;
  PropertyFile settings_;
  std::unique_ptr<Scale> scale_;
  std::vector<std::unique_ptr<Scale>> retired_;
  QTimer poll_;
  QTimer show_;
  bool busy_ = false;
  bool restart_ = false;
  bool stopping_ = false;
  bool settled_ = false;
  QString last_event_;
  // Readings from before this are another test's, or another resolution's.
  std::chrono::system_clock::time_point since_;
  // The OpMode of the settings under test, before the view's resolution.
  int32_t settings_op_mode_ = 0;

  QLabel* link_;
  QComboBox* resolution_;
  QLabel* weight_;
  QLabel* units_;
  QLabel* event_;
  std::array<QCheckBox*, 11> flags_{};
  QPushButton* retest_;
};

}  // namespace kolvar::setup
