/*
 * Shows the balance picture at one fixed size and owns the Kolvar object behind it; the
 * constructor, painting and resizing all take the size from FixedSize, so widget and picture
 * agree.
 */
#include "kolvar/qt/control_surface.h"

#include <QPainter>
#include <QResizeEvent>

#include "kolvar/kolvar.h"
#include "pages/artwork.h"
#include "pages/twips.h"

namespace kolvar {

QSize ControlSurface::FixedSize() {
  return pages::TwipsSize(kWidthTwips, kHeightTwips);
}

ControlSurface::ControlSurface(Host& host, QWidget* parent)
    : QWidget(parent), control_(std::make_unique<Kolvar>(host)) {
  setObjectName("Kolvar");
  setToolTip("Kolvar");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  resize(FixedSize());
}

// Defined here because unique_ptr needs the complete Kolvar type to delete it.
ControlSurface::~ControlSurface() = default;

void ControlSurface::paintEvent(QPaintEvent*) {
  // Drawn at the first paint and shared by all surfaces.
  static const QImage picture = pages::BalancePicture(FixedSize());
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), picture);
}

void ControlSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Setting the size it already has raises no further resize.
  if (event->size() != FixedSize()) resize(FixedSize());
}

}  // namespace kolvar
