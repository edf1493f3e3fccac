/*
 * Renders icons into pixmaps through a caller's drawing routine, and builds the closed paths such
 * a routine can fill.
 */
#include "view/components/drawn_icon.h"

#include <QPainter>

namespace drawn_icon {
QPixmap paint(int size, qreal dpr, const std::function<void(QPainter&)>& draw) {
    // A `size` of 16 at a `dpr` of 2 gives 32 × 32 real pixels, while `draw` still works in
    // coordinates from 0 to 16.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    return pm;
}

QPixmap paint(int size, const std::function<void(QPainter&)>& draw) { return paint(size, 1, draw); }

QPainterPath outline(std::initializer_list<QPointF> points, qreal scale) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        const QPointF at(point.x() * scale, point.y() * scale);
        if (first) path.moveTo(at);
        else path.lineTo(at);
        first = false;
    }
    path.closeSubpath();
    return path;
}
}  // namespace drawn_icon
