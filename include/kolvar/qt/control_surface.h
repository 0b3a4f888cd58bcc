// The control on a Qt form: a widget that owns one Kolvar and shows the
// control's picture at its fixed size, 540 by 488 twips (36 by 33 pixels).
#pragma once

#include <QSize>
#include <QWidget>
#include <memory>

namespace kolvar {

class Host;
class Kolvar;

class ControlSurface : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidthTwips = 540;
  static constexpr int kHeightTwips = 488;
  static QSize FixedSize();

  // Creates the control on the host; the host then initialises or loads
  // it (InitProperties or ReadProperties) through control().
  explicit ControlSurface(Host& host, QWidget* parent = nullptr);
  ~ControlSurface() override;

  Kolvar& control() { return *control_; }
  QSize sizeHint() const override { return FixedSize(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Whatever size the form gives it, the control takes its own again.
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<Kolvar> control_;
};

}  // namespace kolvar
