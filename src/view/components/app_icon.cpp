/*
 * Draws a rounded square in a blue gradient with a white wave and a fainter line below it.
 * Coordinates and pen widths are fractions of the requested size, so each pixmap is drawn afresh
 * rather than scaled, and the icon carries five such sizes for Qt to choose from.
 */
#include "view/components/app_icon.h"

#include <QPainter>
#include <QPainterPath>

#include "view/components/drawn_icon.h"

namespace app_icon {
namespace {
void paintMark(QPainter& p, int size) {
    const QRectF r(0, 0, size, size);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0xFF42A5F5));
    g.setColorAt(1, QColor(0xFF1565C0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, size * 0.22, size * 0.22);
    QPainterPath wave;
    const qreal s = size;
    // At size 100 the wave runs from (14, 58) through (52, 54) to (86, 48).
    wave.moveTo(s * 0.14, s * 0.58);
    wave.cubicTo(s * 0.30, s * 0.38, s * 0.42, s * 0.38, s * 0.52, s * 0.54);
    wave.cubicTo(s * 0.62, s * 0.70, s * 0.74, s * 0.70, s * 0.86, s * 0.48);
    p.setPen(QPen(Qt::white, s * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    p.setPen(QPen(QColor(255, 255, 255, 150), s * 0.05, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.26, s * 0.76), QPointF(s * 0.74, s * 0.76));
}
}  // namespace

QPixmap pixmap(int size) {
    return drawn_icon::paint(size, [size](QPainter& p) { paintMark(p, size); });
}

QIcon icon() {
    QIcon i;
    for (int s : {16, 32, 64, 128, 256}) i.addPixmap(pixmap(s));
    return i;
}
}  // namespace app_icon
