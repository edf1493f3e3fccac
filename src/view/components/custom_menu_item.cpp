/*
 * Paints two hoverable menu entries: a fixed-width title cell that calls its callback on a tap,
 * and a row of image and label that handles no click itself. Both compute colours while painting,
 * so selection, hover and theme take effect with the next repaint.
 */
#include "view/components/custom_menu_item.h"

#include <QMouseEvent>
#include <QPainter>

#include "view/components/app_theme.h"
#include "view/components/font_util.h"

CustomMenuItem::CustomMenuItem(const QString& title, bool isSelected, std::function<void()> onTap, int width,
                               QWidget* parent)
    : HoverWidget(parent), title_(title), isSelected_(isSelected), onTap_(std::move(onTap)) {
    setFixedWidth(width);
    setMinimumHeight(30);
    setCursor(Qt::PointingHandCursor);
    setFont(font_util::textFont(9.5, QFont::Bold));
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void CustomMenuItem::setSelected(bool selected) {
    isSelected_ = selected;
    setHovered(false);  // a rebuilt item starts unhovered
    update();
}

// Selection wins over hover: a selected cell keeps the solid surface colour under the pointer, and
// only an unselected one turns to the translucent surface.
QColor CustomMenuItem::backgroundColor() const {
    const ColorRoles& c = app_theme::current().colors;
    if (isSelected_) return c.surface;
    if (isHovered()) return app_theme::withAlpha(c.surface, 110);
    return c.primary;
}

QColor CustomMenuItem::textColor() const {
    const ColorRoles& c = app_theme::current().colors;
    return isSelected_ ? c.onSurface : c.onPrimary;
}

void CustomMenuItem::mouseReleaseEvent(QMouseEvent* event) {
    if (isTapRelease(event) && onTap_) onTap_();
}

void CustomMenuItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), backgroundColor());
    p.setPen(textColor());
    p.setFont(font());
    // The elision leaves 8 pixels free, 4 at each side of the centred text: a cell 100 wide gives
    // its title 92.
    p.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(title_, Qt::ElideRight, width() - 8));
}

HoverableItemContent::HoverableItemContent(const QPixmap& image, const QString& label, QWidget* parent)
    : HoverWidget(parent), image_(image), label_(label) {
    setMinimumHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor HoverableItemContent::labelColor() const {
    const QColor on = app_theme::current().colors.onSurface;
    return isHovered() ? on : app_theme::withAlpha(on, 170);
}

QFont HoverableItemContent::labelFont() const {
    return font_util::textFont(9.5, isHovered() ? QFont::Medium : QFont::Normal);
}

QSize HoverableItemContent::sizeHint() const {
    // Painting takes 38 pixels beside the label: 6 before the image, 28 for image and gap, 4 at
    // the right. The hint of 44 leaves 6 to spare. It is measured in the current font, so it can
    // change when hover makes the type heavier.
    return {QFontMetrics(labelFont()).horizontalAdvance(label_) + 44, 32};
}


void HoverableItemContent::paintEvent(QPaintEvent*) {
    QPainter p(this);
    int x = 6;
    if (!image_.isNull()) {
        p.drawPixmap(QRect(x, (height() - 20) / 2, 20, 20), image_);
        // 20 for the image and 8 of gap; without an image the label starts at 6.
        x += 28;
    }
    p.setFont(labelFont());
    p.setPen(labelColor());
    p.drawText(QRect(x, 0, width() - x - 4, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(labelFont()).elidedText(label_, Qt::ElideRight, width() - x - 4));
}
