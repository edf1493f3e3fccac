/*
 * Lays an optional child out inside the given padding and fills the whole rectangle behind it,
 * padding included, with a theme colour.
 */
#include "view/components/custom_container_in_dlg.h"

#include <QPainter>
#include <QVBoxLayout>

#include "view/components/app_theme.h"

CustomContainerInDlg::CustomContainerInDlg(QWidget* child, Options options, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(options.padding.value_or(QMargins()));
    if (child) layout->addWidget(child);
    if (options.width) setFixedWidth(*options.width);
    if (options.height) setFixedHeight(*options.height);
    // The colour is looked up at each paint, so a repaint is enough after a theme change.
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void CustomContainerInDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), app_theme::current().colors.surfaceBright);
}
