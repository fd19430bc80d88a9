/*
 * Draws every toolbar and menu icon with QPainter vector calls on a 16-unit grid, so the same
 * drawing code serves any pixel size. MakeIcon paints one TIconKind twice, into a 16 x 16 pixmap
 * and into a 32 x 32 pixmap with device pixel ratio 2, and puts both in one QIcon. Paint chooses
 * the drawing by kind, and Magnifier, CurvedArrow and Wheel are pieces that several kinds share.
 * RenderApplicationIcon scales the same grid to any image size and adds detail only above 16
 * pixels.
 */
#include "app/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace app {

namespace {

// kInk draws outlines, kAccent the highlighted parts, and kWarm only the flip icons' dashed mirror
// line.
const QColor kInk(50, 60, 75);
const QColor kAccent(30, 120, 210);
const QColor kWarm(225, 120, 40);

// The lens is the 9-unit circle centred at (6, 6), which is 1.5 + 9 / 2; ZoomIn and ZoomOut draw
// their plus or minus around that same point.
void Magnifier(QPainter& p) {
  p.setPen(QPen(kInk, 1.6));
  p.setBrush(QColor(220, 235, 250));
  p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
  p.setPen(QPen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
}

// A curved arrow around the centre from angle a0 sweeping span degrees.
void CurvedArrow(QPainter& p, double a0, double span) {
  // The arc's circle is centred on (8, 8) with radius 5.5.
  const QRectF box(2.5, 2.5, 11, 11);
  QPainterPath arc;
  // arcMoveTo sets the path's start on the arc, so arcTo adds no straight line from the origin to
  // it.
  arc.arcMoveTo(box, a0);
  arc.arcTo(box, a0, span);
  p.setPen(QPen(kAccent, 1.8, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(arc);
  // The head at the end of the arc, pointing along it.
  const QPointF end = arc.currentPosition();
  // On Qt's arcs a point is (cx + r cos a, cy - r sin a), because y grows downward; its derivative
  // gives (-sin, -cos) for a counter-clockwise sweep and the opposite for a clockwise one. For
  // RotateCCW the end is 90 + 250 = 340 degrees, so the tangent is about (0.34, -0.94) and the
  // head points up the right side.
  const double angle = (a0 + span) * M_PI / 180.0;
  const QPointF tangent =
      span > 0 ? QPointF(-std::sin(angle), -std::cos(angle)) : QPointF(std::sin(angle), std::cos(angle));
  // The normal is the tangent turned a quarter turn. The head's two base corners lie 2.6 units to
  // either side of the arc's end, and its tip lies 3.2 units ahead.
  const QPointF normal(-tangent.y(), tangent.x());
  QPolygonF head;
  head << end + tangent * 3.2 << end + normal * 2.6 << end - normal * 2.6;
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawPolygon(head);
}

// A roulette wheel of colour segments: the Randomize button and the program's own icon.
const QColor kSegments[] = {QColor(230, 60, 60),  QColor(240, 200, 40), QColor(60, 180, 80),
                            QColor(50, 140, 230), QColor(150, 80, 200), QColor(240, 130, 40)};

// drawPie takes its angles in sixteenths of a degree, so segment i spans 60 degrees starting at i
// * 60. Segment 0 starts at three o'clock and the segments run counter-clockwise; the white hub
// covers the point where they meet.
void Wheel(QPainter& p) {
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 6; ++i) {
    p.setBrush(kSegments[i]);
    p.drawPie(QRectF(1, 1, 14, 14), i * 60 * 16, 60 * 16);
  }
  p.setBrush(Qt::white);
  p.setPen(QPen(kInk, 1));
  p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
}

// Expects the painter's coordinates to be the 16-unit grid. Coordinates ending in .5 put 1-unit
// pens on pixel centres, so outlines stay sharp at scale 1.
void Paint(QPainter& p, TIconKind kind) {
  p.setRenderHint(QPainter::Antialiasing);
  switch (kind) {
    case TIconKind::Open:
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(250, 210, 110));
      p.drawPolygon(QPolygonF({{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13.5}, {1.5, 13.5}}));
      p.setBrush(QColor(255, 230, 150));
      p.drawPolygon(QPolygonF({{3, 7}, {15.5, 7}, {13.5, 13.5}, {1.5, 13.5}}));
      break;
    case TIconKind::Save:
      p.setPen(QPen(kInk, 1));
      p.setBrush(kAccent);
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 2, 8, 5));
      p.setBrush(QColor(200, 210, 220));
      p.drawRect(QRectF(4, 9.5, 8, 5));
      break;
    case TIconKind::Print:
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4.5, 1.5, 7, 5));
      p.setBrush(QColor(150, 160, 175));
      p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4.5, 10.5, 7, 4));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(90, 200, 90));
      p.drawEllipse(QRectF(11.5, 8, 1.6, 1.6));
      break;
    case TIconKind::Copy:
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(235, 240, 248));
      p.drawRect(QRectF(1.5, 1.5, 8, 10));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(6.5, 4.5, 8, 10));
      p.setPen(QPen(QColor(150, 160, 175), 1));
      for (double y : {7.5, 9.5, 11.5}) p.drawLine(QPointF(8.5, y), QPointF(12.5, y));
      break;
    case TIconKind::ZoomIn:
    case TIconKind::ZoomOut:
      Magnifier(p);
      p.setPen(QPen(kAccent, 1.6));
      p.drawLine(QPointF(3.8, 6), QPointF(8.2, 6));
      if (kind == TIconKind::ZoomIn) p.drawLine(QPointF(6, 3.8), QPointF(6, 8.2));
      break;
    case TIconKind::Zoom100: {
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 2.5, 13, 11));
      QFont f = p.font();
      f.setPixelSize(8);
      f.setBold(true);
      p.setFont(f);
      p.setPen(kAccent);
      p.drawText(QRectF(1.5, 2.5, 13, 11), Qt::AlignCenter, "1:1");
      break;
    }
    case TIconKind::ZoomFit:
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 1.5, 13, 13));
      p.setPen(QPen(kAccent, 1.4));
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      p.setPen(QPen(kAccent, 1.6));
      // sx and sy point each tick towards the icon's centre. The corner at (4, 4) gets lines to
      // (7, 4) and (4, 7), and the corner at (12, 12) gets lines to (9, 12) and (12, 9).
      for (QPointF c : {QPointF(4, 4), QPointF(12, 4), QPointF(4, 12), QPointF(12, 12)}) {
        const double sx = c.x() < 8 ? 1 : -1, sy = c.y() < 8 ? 1 : -1;
        p.drawLine(c, c + QPointF(3 * sx, 0));
        p.drawLine(c, c + QPointF(0, 3 * sy));
      }
      break;
    // An angle of 90 is twelve o'clock. RotateCW sweeps a negative span, which is clockwise, and
    // RotateCCW the same span counter-clockwise.
    case TIconKind::Revert: CurvedArrow(p, 20, 250); break;
    case TIconKind::Randomize: Wheel(p); break;
    case TIconKind::RotateCW: CurvedArrow(p, 90, -250); break;
    case TIconKind::RotateCCW: CurvedArrow(p, 90, 250); break;
    case TIconKind::Rotate180:
      CurvedArrow(p, 0, 180);
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(220, 235, 250));
      p.drawRect(QRectF(5.5, 9.5, 5, 5));
      break;
    case TIconKind::FlipHorizontal:
    case TIconKind::FlipVertical: {
      // FlipVertical reuses the horizontal drawing turned 90 degrees about the grid centre (8, 8).
      // restore removes that turn before the painter is used again.
      p.save();
      if (kind == TIconKind::FlipVertical) {
        p.translate(8, 8);
        p.rotate(90);
        p.translate(-8, -8);
      }
      p.setPen(QPen(kInk, 1));
      p.setBrush(kAccent);
      p.drawPolygon(QPolygonF({{7, 2}, {7, 14}, {1.5, 14}}));
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({{9, 2}, {9, 14}, {14.5, 14}}));
      p.setPen(QPen(kWarm, 1, Qt::DashLine));
      p.drawLine(QPointF(8, 0.5), QPointF(8, 15.5));
      p.restore();
      break;
    }
    case TIconKind::About: {
      p.setPen(Qt::NoPen);
      p.setBrush(kAccent);
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(7, 3.2, 2.2, 2.2));
      p.drawRoundedRect(QRectF(7, 6.5, 2.2, 6.5), 0.8, 0.8);
      break;
    }
    case TIconKind::Cut:  // scissors: two crossed blades over two handles
      p.setPen(QPen(kInk, 1.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(4.5, 1.5), QPointF(10.5, 10));
      p.drawLine(QPointF(11.5, 1.5), QPointF(5.5, 10));
      p.setPen(QPen(kAccent, 1.4));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(1.5, 9.5, 4.5, 4.5));
      p.drawEllipse(QRectF(10, 9.5, 4.5, 4.5));
      break;
  }
}

}  // namespace

// The image is filled with transparent pixels, so everything outside the wheel stays clear.
QImage RenderApplicationIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Maps the 16-unit grid onto the image: 48 pixels gives a factor of 3, and 20 pixels gives 1.25.
  p.scale(size / 16.0, size / 16.0);
  // Drawn on a 16-unit grid like the toolbar's wheel. Above 16 pixels a rim, thin spokes
  // between the segments and the ball.
  if (size <= 16) {
    Wheel(p);
    return image;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  // The dark disc is 15 units across and the segments are 13.2, which leaves a rim 0.9 units wide.
  p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  for (int i = 0; i < 6; ++i) {
    p.setBrush(kSegments[i]);
    p.drawPie(QRectF(1.4, 1.4, 13.2, 13.2), i * 60 * 16, 60 * 16);
  }
  p.setPen(QPen(QColor(255, 255, 255, 200), 0.35));
  for (int i = 0; i < 6; ++i) {
    // The spokes lie on the segment borders at multiples of 60 degrees. Their length of 6.6 is the
    // segments' radius. y is subtracted so the angles turn the same way as drawPie's.
    const double a = i * M_PI / 3;
    p.drawLine(QPointF(8, 8), QPointF(8 + 6.6 * std::cos(a), 8 - 6.6 * std::sin(a)));
  }
  p.setPen(QPen(kInk, 0.7));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(5.6, 5.6, 4.8, 4.8));
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawEllipse(QRectF(7.2, 7.2, 1.6, 1.6));
  // The ball on the wheel.
  p.setPen(QPen(kInk, 0.35));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(10.6, 10.4, 2.0, 2.0));
  return image;
}

// QIcon picks the pixmap that matches the screen's pixel density.
QIcon MakeIcon(TIconKind kind) {
  QIcon icon;
  for (int scale : {1, 2}) {
    QPixmap pixmap(16 * scale, 16 * scale);
    // With ratio 2, the 32-pixel pixmap counts as 16 x 16 logical units, so Paint needs no scale
    // of its own.
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Paint(painter, kind);
    // Painting is ended before the pixmap goes into the icon.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace app
