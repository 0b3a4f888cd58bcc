/*
 * Paints the two pictures into transparent images, with nearly all coordinates as fractions of the
 * requested size, so the drawing scales with it. Each public function gets a cleared image from
 * Blank, draws back to front and ends the painter before handing the image on. The balance is then
 * reduced to an indexed palette, while the logo keeps its 32-bit format.
 */
#include "pages/artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace kolvar::pages {
namespace {

const QColor kBrass(201, 158, 44);
const QColor kBrassDark(110, 78, 12);
const QColor kBrassLight(244, 214, 120);
const QColor kNavy(0, 0, 128);

// A new QImage has undefined pixels, so it is filled before anything is painted on it.
QImage Blank(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A pan hung from a beam end: two cords and a bowl.
void Pan(QPainter& p, double x, double beam_y, double pan_y, double half,
         double depth, double line) {
  p.setPen(QPen(kBrassDark, line * 0.8));
  p.drawLine(QPointF(x, beam_y), QPointF(x - half, pan_y));
  p.drawLine(QPointF(x, beam_y), QPointF(x + half, pan_y));
  QPainterPath bowl;
  // The rim reaches half a line past the cords on both sides. The curve sinks to three quarters of
  // its control points' offset: with a depth of 10 they lie 13 below the rim and the bowl's lowest
  // point 9.75.
  bowl.moveTo(x - half - line * 0.5, pan_y);
  bowl.cubicTo(x - half * 0.6, pan_y + depth * 1.3, x + half * 0.6,
               pan_y + depth * 1.3, x + half + line * 0.5, pan_y);
  bowl.closeSubpath();
  p.setPen(QPen(kBrassDark, line * 0.8));
  p.setBrush(kBrass);
  p.drawPath(bowl);
}

}  // namespace

QImage BalancePicture(QSize size) {
  QImage image = Blank(size);
  const double w = size.width();
  const double h = size.height();
  // Never thinner than one pixel: a width of 16 gives 1 instead of 0.89, a width of 36 gives 2.
  const double line = std::max(1.0, w / 18.0);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double cx = w / 2.0;
  const double beam_y = h * 0.2;
  const double base_y = h - line * 0.6;

  // Foot and pillar.
  QPolygonF foot;
  foot << QPointF(cx - w * 0.22, base_y) << QPointF(cx + w * 0.22, base_y)
       << QPointF(cx + w * 0.08, base_y - h * 0.12)
       << QPointF(cx - w * 0.08, base_y - h * 0.12);
  p.setPen(QPen(kBrassDark, line * 0.8));
  p.setBrush(kBrass);
  p.drawPolygon(foot);
  p.setBrush(kBrassLight);
  // The pillar ends at the top edge of the foot, which is 0.12 of the height above the base.
  p.drawRect(
      QRectF(cx - line * 0.7, beam_y, line * 1.4, base_y - h * 0.12 - beam_y));

  // Beam, its pivot and the pointer.
  p.setPen(QPen(kBrassDark, line * 1.1, Qt::SolidLine, Qt::RoundCap));
  const double arm = w * 0.4;
  p.drawLine(QPointF(cx - arm, beam_y), QPointF(cx + arm, beam_y));
  p.setPen(QPen(kBrassDark, line * 0.6));
  p.setBrush(kBrassLight);
  p.drawEllipse(QPointF(cx, beam_y), line * 1.2, line * 1.2);

  const double half = w * 0.13;
  const double pan_y = h * 0.58;
  Pan(p, cx - arm, beam_y, pan_y, half, h * 0.1, line);
  Pan(p, cx + arm, beam_y, pan_y, half, h * 0.1, line);
  p.end();
  // The indexed format needs a palette; the threshold flags ask for nearest colours instead of a
  // dither pattern.
  return image.convertToFormat(QImage::Format_Indexed8,
                               Qt::ThresholdDither | Qt::ThresholdAlphaDither);
}

QImage LogoPicture(QSize size) {
  QImage image = Blank(size);
  const double w = size.width();
  const double h = size.height();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), h * 0.18, h * 0.18);

  // The K.
  const double stroke = std::max(1.5, h / 8.0);
  p.setPen(QPen(Qt::white, stroke, Qt::SolidLine, Qt::FlatCap));
  const double kx = w * 0.3;
  p.drawLine(QPointF(kx, h * 0.2), QPointF(kx, h * 0.82));
  // Starts inside the upright's half width, so no gap shows where the strokes meet.
  p.drawLine(QPointF(kx + stroke * 0.4, h * 0.55), QPointF(w * 0.62, h * 0.2));
  p.drawLine(QPointF(kx + stroke * 1.2, h * 0.45), QPointF(w * 0.64, h * 0.82));

  // A brass beam with its two pans.
  p.setPen(QPen(kBrassLight, std::max(1.0, h / 14.0)));
  p.drawLine(QPointF(w * 0.68, h * 0.3), QPointF(w * 0.92, h * 0.3));
  p.setBrush(kBrassLight);
  p.setPen(Qt::NoPen);
  // Angles count in sixteenths of a degree and a negative span runs clockwise, so this fills the
  // lower half of the ellipse: a bowl with a flat top at half the height.
  p.drawChord(QRectF(w * 0.64, h * 0.42, w * 0.12, h * 0.16), 0, -180 * 16);
  p.drawChord(QRectF(w * 0.84, h * 0.42, w * 0.12, h * 0.16), 0, -180 * 16);
  p.end();
  return image;
}

}  // namespace kolvar::pages
