/*
 * Draws one tab of a row and turns left-button releases into close or tap callbacks. The state
 * lives in one Fields value that setFields replaces as a whole, adjusting size and mouse handling
 * with it; painting and hit tests derive the rest from that value. A negative width collapses the
 * tab, and the size hint, mouse and paint code each check for it.
 */
#include "view/components/custom_tab_item.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/font_util.h"

CustomTabItem::CustomTabItem(Fields fields, QWidget* parent) : QWidget(parent) {
    setFont(font_util::textFont(9.5));
    setCursor(Qt::PointingHandCursor);
    setFields(std::move(fields));
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void CustomTabItem::setFields(Fields fields) {
    f_ = std::move(fields);
    if (f_.width < 0) {
        setFixedSize(0, 0);
        // A collapsed tab lets the mouse through. The other branch has to clear the attribute,
        // since the same widget can get a normal width later.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    } else {
        setFixedSize(f_.width, kHeight);
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    update();
}

QSize CustomTabItem::sizeHint() const { return f_.width < 0 ? QSize(0, 0) : QSize(f_.width, kHeight); }

namespace {
// (face, text) of the selected and of the other tabs
std::pair<QColor, QColor> pairOf(bool selected) {
    const ColorRoles& c = app_theme::current().colors;
    const bool dark = app_theme::isDark();
    const bool primaryPair = selected != dark;  // light: selected is primary; dark: selected is secondary
    return primaryPair ? std::pair{c.primary, c.onPrimary} : std::pair{c.secondary, c.onSecondary};
}
}  // namespace

QColor CustomTabItem::faceColor() const { return pairOf(f_.isSelected).first; }
QColor CustomTabItem::textColor() const { return pairOf(f_.isSelected).second; }

// Empty without a close button, so it contains no point and a release anywhere in the tab counts
// as a tap. In a tab of 160 by 34 the 18-pixel box starts at (134, 8) and ends 8 pixels before the
// right edge.
QRect CustomTabItem::closeButtonRect() const {
    if (!f_.showCloseButton) return {};
    return QRect(width() - 26, (height() - 18) / 2, 18, 18);
}

void CustomTabItem::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that took the press, even when the pointer has left it;
    // letting go outside the tab cancels the click.
    if (f_.width < 0 || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (closeButtonRect().contains(event->position().toPoint())) {
        if (f_.onClose) f_.onClose();
        // Returning here keeps a click on the close box from also calling onTap, even when onClose
        // is empty.
        return;
    }
    if (f_.onTap) f_.onTap();
}

void CustomTabItem::paintEvent(QPaintEvent*) {
    if (f_.width < 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const qreal radius = 8;
    // Behind a curved corner the selected tab's colour shows, so the neighbour seems to curve into it.
    if (curvesBottomLeft() || curvesBottomRight()) p.fillRect(r, pairOf(true).first);
    QPainterPath face;
    face.moveTo(r.topLeft());
    face.lineTo(r.topRight());
    if (curvesBottomRight()) {
        face.lineTo(r.right(), r.bottom() - radius);
        // The square corner serves as the control point, so the edge bends over 8 pixels and the
        // fill beneath stays visible outside the curve.
        face.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
    } else {
        face.lineTo(r.bottomRight());
    }
    if (curvesBottomLeft()) {
        face.lineTo(r.left() + radius, r.bottom());
        face.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius));
    } else {
        face.lineTo(r.bottomLeft());
    }
    face.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(faceColor());
    p.drawPath(face);
    if (hasSeparator()) {
        p.setPen(QPen(app_theme::withAlpha(textColor(), 110), 1));
        p.drawLine(QPointF(0.5, 8), QPointF(0.5, r.height() - 8));
    }
    int x = 10;
    const QColor fg = textColor();
    if (!f_.icon.isNull()) {
        p.drawPixmap(QRect(x, (height() - 16) / 2, 16, 16), f_.icon.pixmap(QSize(16, 16), devicePixelRatioF()));
        x += 22;
    }
    // At width 160 with icon and close button the label runs from 32 to 130, so it gets 98 pixels.
    // A narrow tab can push this limit left of x, hence the clamp to zero below.
    const int right = f_.showCloseButton ? closeButtonRect().left() - 4 : width() - 10;
    p.setPen(fg);
    p.setFont(font());
    const QRect textRect(x, 0, qMax(0, right - x), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(f_.label, Qt::ElideRight, textRect.width()));
    if (f_.showCloseButton) {
        const QRectF cr = QRectF(closeButtonRect()).adjusted(5, 5, -5, -5);
        p.setPen(QPen(fg, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(cr.topLeft(), cr.bottomRight());
        p.drawLine(cr.topRight(), cr.bottomLeft());
    }
}
