#include "view/components/snack_bar.h"

#include <QLabel>
#include <QTimer>

#include "view/components/app_theme.h"

namespace snack_bar {
void show(QWidget* context, const QString& text, int ms) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return;
    for (QLabel* old : window->findChildren<QLabel*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly)) old->deleteLater();
    auto* label = new QLabel(text, window);
    label->setObjectName(QStringLiteral("snackBar"));
    label->setWordWrap(true);
    const AppTheme& theme = app_theme::current();
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; padding: 12px 16px; border-radius: 4px; }")
                             .arg(theme.snackBarBackground.name(), theme.snackBarText.name()));
    const int w = qMin(window->width() - 32, 560);
    label->setFixedWidth(w);
    label->adjustSize();
    label->move((window->width() - w) / 2, window->height() - label->height() - 16);
    label->show();
    label->raise();
    QTimer::singleShot(ms, label, &QObject::deleteLater);
}
}  // namespace snack_bar
