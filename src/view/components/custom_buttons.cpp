/*
 * Draws the application's buttons by hand in the colours of the current theme. Those colours are
 * looked up while painting, so on a theme change a repaint is enough; the text button is the
 * exception, since its style sheet holds fixed colour values and must be rebuilt. Hover and press
 * states select among the colours, and a release that counts as a click runs the callback given at
 * construction. The icon button paints the background and leaves the contents to paintContents,
 * which the labelled variant replaces with an icon and text.
 */
#include "view/components/custom_buttons.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "view/components/app_theme.h"
#include "view/components/font_util.h"

using app_theme::withAlpha;

namespace {
// Looked up anew on each call, so the colours follow the theme in effect.
const ColorRoles& roles() { return app_theme::current().colors; }
constexpr int kDimAlpha = 97;  // 38 %: disabled text and icons
}  // namespace

// SourceIn keeps the icon's alpha and replaces its colour, so soft edges stay soft and a
// translucent tint gives a dimmed icon. A null pixmap is returned early because no painter can
// open on it. Painting detaches the pixmap, which leaves the icon's own copy unchanged.
QPixmap tintedIcon(const QIcon& icon, const QSize& size, const QColor& color, qreal dpr) {
    QPixmap pm = icon.pixmap(size, dpr);
    if (pm.isNull()) return pm;
    QPainter p(&pm);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), color);
    return pm;
}

// ---- CustomFilledButton

CustomFilledButton::CustomFilledButton(const QString& label, std::function<void()> onPressed, bool enabled,
                                       QWidget* parent)
    : QPushButton(label, parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(font_util::textFont(10, QFont::Medium));
    // Without a press callback the button is drawn disabled and ignores clicks.
    setEnabled(enabled && onPressed);
    // The callback is moved only after setEnabled and this condition have tested it; a moved-from
    // function could no longer be relied on to tell whether one was given.
    if (onPressed) connect(this, &QPushButton::clicked, this, [cb = std::move(onPressed)] { cb(); });
    // Makes Qt repaint when the pointer enters or leaves, which the underMouse() test in
    // backgroundColor needs.
    setAttribute(Qt::WA_Hover);
}

// The 48 pixels leave 24 on each side of the label: a 100 pixel label asks for 148, a 10 pixel one
// for the minimum of 64.
QSize CustomFilledButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {qMax(64, fm.horizontalAdvance(text()) + 48), 40};
}

// The order sets the priority: disabled wins over pressed, and pressed over hovered, since a
// pressed button is normally under the pointer as well.
QColor CustomFilledButton::backgroundColor() const {
    const ColorRoles& c = roles();
    if (!isEnabled()) return withAlpha(c.onSurface, 31);
    if (isDown()) return c.primary.darker(112);
    if (underMouse()) return c.primary.lighter(112);
    return c.primary;
}

QColor CustomFilledButton::foregroundColor() const {
    const ColorRoles& c = roles();
    return isEnabled() ? c.onPrimary : withAlpha(c.onSurface, kDimAlpha);
}

void CustomFilledButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the smoothed edge and the focus ring inside the widget. Half the height as
    // radius gives round ends: 40 high becomes 38, with a radius of 19.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(backgroundColor());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(roles().onSurface, 90), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    p.setPen(foregroundColor());
    p.setFont(font());
    // Matters when a layout makes the button narrower than its size hint: the text keeps 12 pixels
    // free on each side and is shortened with an ellipsis.
    p.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 24));
}

// ---- CustomIconButton

CustomIconButton::CustomIconButton(const QIcon& iconData, Options options, QWidget* parent)
    : HoverWidget(parent), icon_(iconData), options_(std::move(options)) {
    // Reads the member because the parameter has already been moved from.
    if (options_.onTap && !options_.isDisabled) setCursor(Qt::PointingHandCursor);
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

// The colour methods and mouseReleaseEvent read this flag afresh, so clicks are refused at once
// and the repaint updates the look.
void CustomIconButton::setDisabledState(bool disabled) {
    options_.isDisabled = disabled;
    update();
}

// Disabled is tested first because the hover state is still tracked while the button is disabled.
QColor CustomIconButton::backgroundColor() const {
    const ColorRoles& c = roles();
    if (options_.isDisabled) return withAlpha(c.surface, 128);
    return isHovered() ? c.primary : c.surfaceBright;
}

QColor CustomIconButton::foregroundColor() const {
    const ColorRoles& c = roles();
    if (options_.isDisabled) return withAlpha(c.onSurface, kDimAlpha);
    return isHovered() ? c.onPrimary : c.onSurface;
}

QSize CustomIconButton::sizeHint() const { return {36, 36}; }

// A button without onTap is inert: it neither highlights nor reports hovering, even if onHover is
// set.
void CustomIconButton::enterEvent(QEnterEvent*) {
    if (!options_.onTap) return;
    if (options_.onHover) options_.onHover(true);
    setHovered(true);
}

void CustomIconButton::leaveEvent(QEvent*) {
    if (!options_.onTap) return;
    if (options_.onHover) options_.onHover(false);
    setHovered(false);
}

// onTap runs before setHovered uses this object, so the callback must leave the button alive until
// it returns.
void CustomIconButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!isTapRelease(event)) return;
    if (options_.isDisabled || !options_.onTap) return;
    options_.onTap();
    // back to the normal colours after a click, even with the pointer still on the button; the pointer's
    // leaving still reports the hover's end
    setHovered(false);
}

void CustomIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(backgroundColor());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    paintContents(p, rect(), foregroundColor());
}

void CustomIconButton::paintContents(QPainter& p, const QRect& box, const QColor& fg) {
    const QSize s(20, 20);
    const QPixmap pm = tintedIcon(icon_, s, fg, devicePixelRatioF());
    // QRect::center() rounds down for even sizes, hence the 1 taken off each half: in a 36 pixel
    // box the centre is 17 and the icon starts at 8, leaving 8 pixels on either side.
    p.drawPixmap(QRect(box.center() - QPoint(s.width() / 2 - 1, s.height() / 2 - 1), s), pm);
}

// ---- CustomContainerIconButton

CustomContainerIconButton::CustomContainerIconButton(const QString& label, const QIcon& iconData, bool iconFirst,
                                                     Options options, QWidget* parent)
    : CustomIconButton(iconData, std::move(options), parent), label_(label), iconFirst_(iconFirst) {
    setFont(font_util::textFont(10, QFont::Bold));
}

// Room for the icon, a gap of 6 and 24 of padding: a 60 pixel label asks for 110.
QSize CustomContainerIconButton::sizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(label_) + 20 + 6 + 24, 36};
}

void CustomContainerIconButton::paintContents(QPainter& p, const QRect& box, const QColor& fg) {
    const QSize s(18, 18);
    const int textW = QFontMetrics(font()).horizontalAdvance(label_);
    // Icon, gap and text are centred as one block, so the total is the same whichever comes first.
    const int total = s.width() + 6 + textW;
    int x = box.center().x() - total / 2;
    const QPixmap pm = tintedIcon(icon_, s, fg, devicePixelRatioF());
    const int iy = box.center().y() - s.height() / 2 + 1;
    p.setPen(fg);
    p.setFont(font());
    if (iconFirst_) {
        p.drawPixmap(QRect(QPoint(x, iy), s), pm);
        // drawText clips to its rectangle; the 2 spare pixels keep the last glyph from being cut.
        p.drawText(QRect(x + s.width() + 6, box.top(), textW + 2, box.height()), Qt::AlignVCenter, label_);
    } else {
        p.drawText(QRect(x, box.top(), textW + 2, box.height()), Qt::AlignVCenter, label_);
        p.drawPixmap(QRect(QPoint(x + textW + 6, iy), s), pm);
    }
}

// ---- CustomIconTextButton

CustomIconTextButton::CustomIconTextButton(const QIcon& iconData, const QString& label,
                                           std::function<void()> onPressed, QWidget* parent)
    : HoverWidget(parent), icon_(iconData), label_(label), onPressed_(std::move(onPressed)),
      anim_(new QVariantAnimation(this)) {
    setCursor(Qt::PointingHandCursor);
    setFont(font_util::textFont(10, QFont::Medium));
    anim_->setDuration(200);
    // The animation drives fade_ between 0, where only the icon shows, and 1, where only the
    // outlined label does.
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        fade_ = v.toReal();
        update();
    });
}

// Measured for the label even while the icon shows, so the layout does not shift during the fade.
QSize CustomIconTextButton::sizeHint() const { return {QFontMetrics(font()).horizontalAdvance(label_) + 32, 36}; }

// Starts from the present value, so turning back midway does not jump: reversed at 0.4, it runs
// from 0.4 to 0, still over the full 200 ms.
void CustomIconTextButton::fadeTo(qreal target) {
    anim_->stop();
    anim_->setStartValue(fade_);
    anim_->setEndValue(target);
    anim_->start();
}


void CustomIconTextButton::mouseReleaseEvent(QMouseEvent* event) {
    if (isTapRelease(event) && onPressed_) onPressed_();
}

void CustomIconTextButton::paintEvent(QPaintEvent*) {
    const ColorRoles& c = roles();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The two looks cross-fade: at 0.25 the icon has an opacity of 0.75 and the label 0.25. At
    // either end only one is drawn.
    if (fade_ < 1) {
        p.setOpacity(1 - fade_);
        const QSize s(22, 22);
        p.drawPixmap(QRect(rect().center() - QPoint(10, 10), s), tintedIcon(icon_, s, c.primary, devicePixelRatioF()));
    }
    if (fade_ > 0) {
        p.setOpacity(fade_);
        const QRectF r = QRectF(rect()).adjusted(1, 2, -1, -2);
        p.setPen(QPen(c.divider, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(c.primary);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, label_);
    }
}

// ---- CustomMainMenuButton

CustomMainMenuButton::CustomMainMenuButton(const QIcon& icon, const QString& label, std::function<void()> onPressed,
                                           Options options, QWidget* parent)
    : HoverWidget(parent), icon_(icon), label_(label), onPressed_(std::move(onPressed)), options_(std::move(options)) {
    setCursor(Qt::PointingHandCursor);
    setFont(font_util::textFont(9));
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void CustomMainMenuButton::setRotateIcon(bool rotate) {
    options_.rotateIcon = rotate;
    update();
}

// A colour given in the options replaces the theme's for its own state only; while hovered,
// options_.foregroundColor has no effect.
QColor CustomMainMenuButton::currentForeground() const {
    const ColorRoles& c = roles();
    const bool dark = app_theme::isDark();
    if (isHovered()) return options_.hoverForegroundColor.value_or(dark ? c.onInverseSurface : c.onPrimary);
    return options_.foregroundColor.value_or(dark ? c.onPrimary : c.onSecondary);
}

QColor CustomMainMenuButton::backgroundColor() const {
    const ColorRoles& c = roles();
    return options_.backgroundColor.value_or(app_theme::isDark() ? c.surfaceBright : withAlpha(c.onSurface, 20));
}

QSize CustomMainMenuButton::sizeHint() const { return {QFontMetrics(font()).horizontalAdvance(label_) + 48, 34}; }

// Losing the hover also ends a press, so no pressed overlay lingers and a later release does not
// count as a click.
void CustomMainMenuButton::hoverChanged(bool hovered) {
    if (!hovered) pressed_ = false;
    update();
}
void CustomMainMenuButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    update();
}
// A click needs a left press and a left release inside the button. pressed_ is cleared before the
// callback, so the button no longer looks pressed if the callback opens a dialog. Releasing any
// other button clears it too, which cancels a left press still held. The callback comes last, with
// no member used after it.
void CustomMainMenuButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    const bool wasPressed = std::exchange(pressed_, false);
    update();
    if (event->button() == Qt::LeftButton && inside && wasPressed && onPressed_) onPressed_();
}

void CustomMainMenuButton::paintEvent(QPaintEvent*) {
    const ColorRoles& c = roles();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the 1 pixel outline on whole pixels, so it stays sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withAlpha(c.divider, 160), 1));
    p.setBrush(backgroundColor());
    p.drawRoundedRect(r, 6, 6);
    if (isHovered() || pressed_) {
        // A custom overlay colour serves both states; otherwise pressing gives a stronger tint
        // (40) than hovering (24).
        const QColor overlay = options_.overlayColor.value_or(withAlpha(c.onSurface, pressed_ ? 40 : 24));
        p.setPen(Qt::NoPen);
        p.setBrush(overlay);
        p.drawRoundedRect(r, 6, 6);
    }
    const QColor fg = currentForeground();
    const QSize s(18, 18);
    const QFontMetrics fm(font());
    // Takes off the icon, the gap and 8 pixels of margin per side: a width of 120 leaves 80 for
    // the text. Below 40 this turns negative, hence the qMax.
    const int avail = width() - s.width() - 6 - 16;
    const QString text = fm.elidedText(label_, Qt::ElideRight, qMax(0, avail));
    const int total = s.width() + 6 + fm.horizontalAdvance(text);
    const int x = (width() - total) / 2;
    QPixmap pm = tintedIcon(icon_, s, fg, devicePixelRatioF());
    const QRect iconRect(x, (height() - s.height()) / 2, s.width(), s.height());
    if (options_.rotateIcon) {
        p.save();
        // Moving the origin to the icon's centre makes it turn in place; restore() then keeps the
        // text upright.
        p.translate(iconRect.center());
        p.rotate(90);
        p.drawPixmap(QRect(-s.width() / 2, -s.height() / 2, s.width(), s.height()), pm);
        p.restore();
    } else {
        p.drawPixmap(iconRect, pm);
    }
    p.setPen(fg);
    p.setFont(font());
    p.drawText(QRect(x + s.width() + 6, 0, fm.horizontalAdvance(text) + 2, height()), Qt::AlignVCenter, text);
}

// Without a callback the button stays enabled but does nothing, unlike CustomFilledButton.
QPushButton* makeTextButton(const QString& label, std::function<void()> onPressed, QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    b->setFont(font_util::textFont(10, QFont::Medium));
    auto restyle = [b] {
        const QColor c = roles().primary;
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 14px;"
                                        " border-radius: 18px; }"
                                        "QPushButton:hover { background: rgba(%2, %3, %4, 24); }"
                                        "QPushButton:pressed { background: rgba(%2, %3, %4, 48); }")
                             .arg(c.name())
                             .arg(c.red())
                             .arg(c.green())
                             .arg(c.blue()));
    };
    restyle();
    // With b as the context the connection ends when the button is destroyed, so restyle never
    // uses a dangling pointer.
    QObject::connect(app_theme::notifier(), &AppThemeNotifier::changed, b, restyle);
    if (onPressed) QObject::connect(b, &QPushButton::clicked, b, [cb = std::move(onPressed)] { cb(); });
    return b;
}
