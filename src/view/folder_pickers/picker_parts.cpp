/*
 * Builds the small widgets shared by the folder pickers and animates their progress arc. The
 * builder functions hand back plain widget trees whose parts belong to the outermost widget, so
 * the caller has just one object to place or delete. Colours are read from the current theme when
 * a piece is built, while the arc reads its colour again at each paint. The arc's timer is tied to
 * the show and hide events.
 */
#include "view/folder_pickers/picker_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/drawn_icon.h"
#include "view/components/font_util.h"

namespace picker_parts {

QIcon closeIcon(const QColor& color) {
    // The strokes run from 14 to 34 on both axes, so the cross is centred on 24, the middle of a
    // 48-unit square.
    return QIcon(drawn_icon::paint(48, [&](QPainter& p) {
        p.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 14), QPointF(34, 34));
        p.drawLine(QPointF(34, 14), QPointF(14, 34));
    }));
}

// The row is created without a parent, so the caller must put it into a layout or delete it. A
// label handed out through `titleLabel` stays owned by the row and must not be used after the row
// is gone.
QWidget* titleRow(const QString& title, std::function<void()> onClose, QLabel** titleLabel) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setObjectName(QStringLiteral("pickerTitle"));
    label->setFont(font_util::textFont(15, QFont::Medium));
    layout->addWidget(label, 1);
    auto* close = new CustomIconButton(closeIcon(app_theme::current().colors.onSurface),
                                       {.onTap = std::move(onClose)}, row);
    close->setObjectName(QStringLiteral("closeIcon"));
    layout->addWidget(close, 0, Qt::AlignRight | Qt::AlignVCenter);
    if (titleLabel) *titleLabel = label;
    return row;
}

QWidget* labelledFrame(const QString& label, QWidget* content, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = new QLabel(label + QLatin1Char(':'), box);
    caption->setFont(font_util::textFont(10, QFont::Medium));
    column->addWidget(caption);
    auto* frame = new QFrame(box);
    frame->setObjectName(QStringLiteral("pickerFrame"));
    frame->setFrameShape(QFrame::StyledPanel);
    const ColorRoles& c = app_theme::current().colors;
    // The selector names the frame's object name, so the border and background do not spread to
    // other frames inside `content`. A plain "QFrame" rule would also hit labels, since QLabel
    // derives from QFrame.
    frame->setStyleSheet(QStringLiteral("QFrame#pickerFrame { border: 1px solid %1; border-radius: 6px; background: %2; }")
                             .arg(app_theme::withAlpha(c.onSurface, 60).name(QColor::HexArgb), c.surfaceBright.name()));
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(2, 2, 2, 2);
    inner->addWidget(content);
    column->addWidget(frame, 1);
    return box;
}
}  // namespace picker_parts

PickerSpinner::PickerSpinner(int size, QWidget* parent) : QWidget(parent) { setFixedSize(size, size); }

void PickerSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(app_theme::current().colors.primary, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree and counter-clockwise, so the negated start
    // makes a growing `angle_` turn clockwise. A span of 270 degrees leaves a quarter of the
    // circle open, which makes the turning visible.
    p.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -angle_ * 16, 270 * 16);
}

void PickerSpinner::showEvent(QShowEvent*) {
    // A second show event without a hide between would otherwise start another timer and lose the
    // id of the first, which could then no longer be killed.
    if (!timer_) timer_ = startTimer(30);
}

void PickerSpinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

void PickerSpinner::timerEvent(QTimerEvent*) {
    // 12 degrees every 30 ms is 30 steps a turn, or about 0.9 s; the modulo keeps the angle within
    // 0 to 359.
    angle_ = (angle_ + 12) % 360;
    update();
}
