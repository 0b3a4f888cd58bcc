// The control's surface keeps its size, 540 by 488 twips, whatever its
// form does to it.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include "kolvar/kolvar.h"
#include "kolvar/qt/control_surface.h"
#include "kolvar/qt/qt_host.h"
#include "qt_test_support.h"

namespace kolvar {
namespace {

// Checks that ControlSurface refuses other sizes, whether asked directly or by a layout, and that
// it draws something. At 96 dots per inch a pixel is 15 twips, so 540 twips are 36 pixels and 488
// are 32.5, rounded up to 33. The tests read the size back right after each request, so a size
// corrected later by the event loop would fail.
TEST(ControlSurface, IsThirtySixByThirtyThreePixelsAfterEveryResize) {
  QtHost host;
  QWidget form;
  auto* surface = new ControlSurface(host, &form);
  surface->control().InitProperties();
  EXPECT_EQ(ControlSurface::FixedSize(), QSize(36, 33));
  EXPECT_EQ(surface->size(), QSize(36, 33));
  form.resize(300, 200);
  form.show();
  for (const QSize size : {QSize(200, 100), QSize(10, 10), QSize(36, 400)}) {
    surface->resize(size);
    EXPECT_EQ(surface->size(), QSize(36, 33)) << size.width();
  }
  // Only the size half of a geometry request is refused; the position must still be taken.
  surface->setGeometry(5, 5, 120, 90);
  EXPECT_EQ(surface->size(), QSize(36, 33));
  EXPECT_EQ(surface->pos(), QPoint(5, 5));
  testing::SavePicture(*surface, "control_surface");
  // Four times as large, for a person to look at.
  surface->grab().toImage().scaled(144, 132).save(
      testing::PicturePath("control_surface_x4"));
}

TEST(ControlSurface, KeepsItsSizeInAStretchingLayout) {
  QtHost host;
  QWidget form;
  auto* layout = new QHBoxLayout(&form);
  auto* surface = new ControlSurface(host, &form);
  layout->addWidget(surface);
  form.resize(400, 300);
  form.show();
  // Lets the layout do its work first; before that the size would prove nothing about stretching.
  QCoreApplication::processEvents();
  EXPECT_EQ(surface->size(), QSize(36, 33));
}

TEST(ControlSurface, ShowsThePictureOfTheBalance) {
  QtHost host;
  ControlSurface surface(host);
  const QImage shown = surface.grab().toImage();
  int drawn = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      if (shown.pixelColor(x, y) != surface.palette().color(QPalette::Window))
        ++drawn;
    }
  }
  EXPECT_GT(drawn, 100) << "the picture covers much of the surface";
}

}  // namespace
}  // namespace kolvar
