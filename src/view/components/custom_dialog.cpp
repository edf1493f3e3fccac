/*
 * Stacks an optional title, the content and an optional right-aligned row of actions in one
 * column, and paints the rounded frame behind them. Text colours are pushed into the palettes of
 * title and content by applyColors, at construction and again on each theme change, while the
 * frame's own colours are read at every paint.
 */
#include "view/components/custom_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "view/components/app_theme.h"
#include "view/components/font_util.h"

CustomDialog::CustomDialog(QWidget* title, QWidget* content, const QList<QWidget*>& actions,
                           std::optional<int> verticalPadding, QWidget* parent)
    : QDialog(parent), title_(title), content_(content), verticalPadding_(verticalPadding.value_or(kDefaultVerticalPadding)) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The window itself stays transparent, so what lies behind it shows outside the rounded
    // corners; paintEvent supplies the fill.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 20);
    outer->setSpacing(0);
    if (title_) {
        if (auto* label = qobject_cast<QLabel*>(title_)) label->setFont(font_util::textFont(15, QFont::Medium));
        outer->addWidget(title_);
    }
    auto* contentBox = new QVBoxLayout;
    contentBox->setContentsMargins(0, verticalPadding_, 0, verticalPadding_);
    if (content_) contentBox->addWidget(content_);
    // The stretch of 1 gives spare height to the content, which keeps the actions at the bottom
    // edge.
    outer->addLayout(contentBox, 1);
    if (!actions.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        for (QWidget* a : actions) row->addWidget(a);
        outer->addLayout(row);
    }
    applyColors();
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, &CustomDialog::applyColors);
}

void CustomDialog::applyColors() {
    const ColorRoles& c = app_theme::current().colors;
    if (title_) {
        QPalette p = title_->palette();
        p.setColor(QPalette::WindowText, c.onSecondary);
        title_->setPalette(p);
    }
    if (content_) {
        QPalette p = content_->palette();
        p.setColor(QPalette::WindowText, c.onSurface);
        p.setColor(QPalette::Text, c.onSurface);
        content_->setPalette(p);
    }
    update();
}

void CustomDialog::paintEvent(QPaintEvent*) {
    const ColorRoles& c = app_theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.primary, 1));
    p.setBrush(c.surface);
    // Half a pixel of inset centres the 1-pixel pen inside the widget; on the bare rectangle the
    // outer half of the line would be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}
