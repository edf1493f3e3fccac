#pragma once
// The groundwork of the icons and marks the screens draw themselves: a transparent square canvas painted
// with antialiasing, and closed outlines given as fractions of the icon's side.

#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <functional>
#include <initializer_list>

class QPainter;

namespace drawn_icon {
// A transparent pixmap of `size` × `size` device-independent pixels at the device pixel ratio `dpr`, which
// `draw` paints with antialiasing in device-independent units.
QPixmap paint(int size, qreal dpr, const std::function<void(QPainter&)>& draw);
// The same at a device pixel ratio of one: `size` × `size` pixels.
QPixmap paint(int size, const std::function<void(QPainter&)>& draw);

// The closed outline through `points`, each scaled by `scale` (the side of the icon when the points are
// fractions of it).
QPainterPath outline(std::initializer_list<QPointF> points, qreal scale = 1);
}  // namespace drawn_icon
