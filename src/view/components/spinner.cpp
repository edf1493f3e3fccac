/*
 * Draws a three-quarter arc that a timer turns by 12 degrees every 30 ms, a full turn in about 0.9
 * seconds.
 */
#include "view/components/spinner.h"

#include <QPainter>
#include <QTimer>

#include "view/components/app_theme.h"

Spinner::Spinner(int size, int penWidth, QWidget* parent) : QWidget(parent), penWidth_(penWidth) {
    setFixedSize(size, size);
    auto* t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 12) % 360;
        update();
    });
    t->start(30);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(app_theme::current().colors.primary, penWidth_, Qt::SolidLine, Qt::RoundCap));
    // Qt counts in sixteenths of a degree, counter-clockwise, so the negated start turns the arc
    // clockwise.
    p.drawArc(QRectF(rect()).adjusted(penWidth_, penWidth_, -penWidth_, -penWidth_), -angle_ * 16, 270 * 16);
}
