/*
 * Draws each glyph as vector shapes and returns it as a QIcon. icon() gets a painter at two pixel
 * sizes from drawn_icon::paint and scales it, so that draw() can work in one set of coordinates
 * from 0 to 48 whatever the size. draw() sets a thick black pen and no brush, then draws the
 * shapes of the chosen glyph, with arcArrow() for the curved arrows. No state outlives a call, so
 * icon() draws anew each time.
 */
#include "view/main_page/menu_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include "view/components/drawn_icon.h"

namespace menu_icons {
namespace {
constexpr int kSize = 48;  // drawn on a 48-unit grid; QIcon scales the pixmap

// An arc arrow: part of a circle with an arrow head at its end.
void arcArrow(QPainter& p, const QRectF& box, qreal startDeg, qreal spanDeg) {
    // Qt counts these angles in degrees, counter-clockwise from three o'clock. arcMoveTo starts
    // the path on the circle; without it arcTo would add a line from the origin to the arc.
    QPainterPath arc;
    arc.arcMoveTo(box, startDeg);
    arc.arcTo(box, startDeg, spanDeg);
    p.drawPath(arc);
    const QPointF end = arc.currentPosition();
    // For example, start 100 and span 150 in the box (10, 10, 28, 28) end at 250 degrees, near
    // (19.2, 37.2), where the tangent is about (0.94, 0.34): to the right and slightly down.
    const qreal a = qDegreesToRadians(startDeg + spanDeg);
    // the tangent of a counter-clockwise arc in screen coordinates
    const QPointF tangent(-std::sin(a) * (spanDeg > 0 ? 1 : -1), -std::cos(a) * (spanDeg > 0 ? 1 : -1));
    const QPointF normal(-tangent.y(), tangent.x());
    // The tip lies 7 units beyond the end of the arc and the base is 12 units wide, centred on
    // that end, so the head covers the round cap of the line.
    QPolygonF head{end + tangent * 7, end + normal * 6, end - normal * 6};
    // The caller may go on with the same painter, as sync does: without the restore its second arc
    // would be a filled shape with no line.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(head);
    p.restore();
}

// The pen and brush are set anew for each glyph, so a case may change them without putting them
// back. The switch has no default: a new Glyph value needs its own case here, or its icon stays
// empty.
void draw(QPainter& p, Glyph glyph) {
    const QPen line(Qt::black, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::sync:
        // The two arcs are half a turn apart and leave gaps of 30 degrees, from 250 to 280 and
        // from 70 to 100, as room for the heads.
        arcArrow(p, QRectF(10, 10, 28, 28), 100, 150);
        arcArrow(p, QRectF(10, 10, 28, 28), 280, 150);
        break;
    case Glyph::compareArrows:
        p.drawLine(QPointF(8, 17), QPointF(34, 17));
        p.drawLine(QPointF(14, 31), QPointF(40, 31));
        // Filled without an outline, the heads keep their exact corners; the 4-unit pen would
        // widen them by 2 units on each side.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF{QPointF(42, 17), QPointF(32, 10), QPointF(32, 24)});
        p.drawPolygon(QPolygonF{QPointF(6, 31), QPointF(16, 24), QPointF(16, 38)});
        break;
    case Glyph::briefcase:
        p.drawRoundedRect(QRectF(7, 15, 34, 25), 3, 3);
        p.drawRoundedRect(QRectF(18, 8, 12, 7), 2, 2);
        p.drawLine(QPointF(7, 25), QPointF(41, 25));
        break;
    case Glyph::window:
        p.drawRoundedRect(QRectF(7, 9, 34, 30), 3, 3);
        p.drawLine(QPointF(7, 17), QPointF(41, 17));
        p.drawLine(QPointF(24, 17), QPointF(24, 39));
        break;
    case Glyph::add:
        p.drawLine(QPointF(24, 9), QPointF(24, 39));
        p.drawLine(QPointF(9, 24), QPointF(39, 24));
        break;
    case Glyph::cloud: {
        QPainterPath c;
        c.moveTo(14, 36);
        c.cubicTo(5, 36, 5, 24, 13, 23);
        c.cubicTo(14, 12, 30, 9, 34, 20);
        c.cubicTo(44, 20, 45, 36, 36, 36);
        c.closeSubpath();
        p.drawPath(c);
        break;
    }
    case Glyph::addToDrive:
        p.drawRoundedRect(QRectF(6, 24, 28, 14), 3, 3);
        // With the round cap, a single point comes out as a dot as wide as the pen.
        p.drawPoint(QPointF(12, 31));
        p.drawLine(QPointF(36, 6), QPointF(36, 20));
        p.drawLine(QPointF(29, 13), QPointF(43, 13));
        break;
    case Glyph::polyline:
        p.drawPolyline(QPolygonF{QPointF(10, 36), QPointF(18, 14), QPointF(30, 32), QPointF(38, 12)});
        // The pen is wider than the hole that it leaves in so small a circle, and the line runs
        // through it, so the corners look like solid dots.
        for (QPointF pt : {QPointF(10, 36), QPointF(18, 14), QPointF(30, 32), QPointF(38, 12)})
            p.drawEllipse(pt, 3.5, 3.5);
        break;
    case Glyph::gear: {
        p.drawEllipse(QPointF(24, 24), 6, 6);
        p.drawEllipse(QPointF(24, 24), 13, 13);
        // Eight teeth, 45 degrees apart, reach from the outer circle at radius 13 to radius 18;
        // for i = 1 the tooth runs from about (33.2, 33.2) to (36.7, 36.7).
        for (int i = 0; i < 8; ++i) {
            const qreal a = qDegreesToRadians(i * 45.0);
            p.drawLine(QPointF(24 + 13 * std::cos(a), 24 + 13 * std::sin(a)),
                       QPointF(24 + 18 * std::cos(a), 24 + 18 * std::sin(a)));
        }
        break;
    }
    case Glyph::layout:
        p.drawRoundedRect(QRectF(8, 8, 32, 32), 3, 3);
        p.drawLine(QPointF(20, 8), QPointF(20, 40));
        break;
    case Glyph::squareSplit:
        p.drawRoundedRect(QRectF(8, 8, 32, 32), 3, 3);
        p.drawLine(QPointF(24, 8), QPointF(24, 40));
        break;
    case Glyph::square:
        p.drawRoundedRect(QRectF(8, 8, 32, 32), 3, 3);
        break;
    case Glyph::browserUpdated:
        p.drawRoundedRect(QRectF(6, 8, 36, 26), 3, 3);
        p.drawLine(QPointF(16, 41), QPointF(32, 41));
        p.drawLine(QPointF(24, 14), QPointF(24, 27));
        p.drawPolyline(QPolygonF{QPointF(18, 22), QPointF(24, 28), QPointF(30, 22)});
        break;
    case Glyph::feedback:
        p.drawPath(drawn_icon::outline({{8, 10}, {40, 10}, {40, 32}, {16, 32}, {8, 40}}));
        p.drawLine(QPointF(24, 16), QPointF(24, 22));
        p.drawPoint(QPointF(24, 27));
        break;
    case Glyph::book:
        // One stroke goes round both pages from the top of the spine and back to it, then down the
        // spine to (24, 40).
        p.drawPolyline(QPolygonF{QPointF(24, 14), QPointF(14, 10), QPointF(6, 10), QPointF(6, 36), QPointF(14, 36),
                                 QPointF(24, 40), QPointF(34, 36), QPointF(42, 36), QPointF(42, 10), QPointF(34, 10),
                                 QPointF(24, 14), QPointF(24, 40)});
        break;
    case Glyph::info:
        p.drawEllipse(QPointF(24, 24), 17, 17);
        p.drawLine(QPointF(24, 21), QPointF(24, 33));
        p.drawPoint(QPointF(24, 15));
        break;
    case Glyph::arrowUp:
        p.drawPolyline(QPolygonF{QPointF(13, 29), QPointF(24, 18), QPointF(35, 29)});
        break;
    case Glyph::pushPin:
        p.setBrush(Qt::black);
        p.drawPath(drawn_icon::outline({{16, 8}, {32, 8}, {30, 12}, {30, 22}, {35, 28}, {13, 28}, {18, 22}, {18, 12}}));
        p.drawLine(QPointF(24, 28), QPointF(24, 41));
        break;
    case Glyph::close:
        p.drawLine(QPointF(12, 12), QPointF(36, 36));
        p.drawLine(QPointF(36, 12), QPointF(12, 36));
        break;
    case Glyph::localDrive:
        p.drawRoundedRect(QRectF(6, 14, 36, 20), 3, 3);
        p.drawLine(QPointF(6, 26), QPointF(42, 26));
        p.drawPoint(QPointF(35, 30));
        break;
    }
}
}  // namespace

QIcon icon(Glyph glyph) {
    QIcon result;
    // The pixmaps are 48 and 96 pixels wide, and QIcon picks the one that suits the requested
    // size. Scaling the painter before draw() keeps the proportions: the 4-unit line is 8 pixels
    // wide in the larger one.
    for (int scale : {1, 2}) {
        result.addPixmap(drawn_icon::paint(kSize * scale, [&](QPainter& p) {
            p.scale(scale, scale);
            draw(p, glyph);
        }));
    }
    return result;
}
}  // namespace menu_icons
