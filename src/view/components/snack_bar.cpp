/*
 * Shows a message as a child label placed over the window's content, outside its layout. A new
 * message removes the earlier ones, found by object name, and a timer deletes each label when its
 * time is up.
 */
#include "view/components/snack_bar.h"

#include <QLabel>
#include <QTimer>

#include "view/components/app_theme.h"

namespace snack_bar {
namespace {
void showColored(QWidget* context, const QString& text, int ms, std::optional<QColor> background) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return;
    for (QLabel* old : window->findChildren<QLabel*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly)) old->deleteLater();
    auto* label = new QLabel(text, window);
    label->setObjectName(QStringLiteral("snackBar"));
    label->setWordWrap(true);
    const AppTheme& theme = app_theme::current();
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; padding: 12px 16px; border-radius: 4px; }")
                             .arg(background ? background->name() : theme.snackBarBackground.name(),
                                  background ? QStringLiteral("#ffffff") : theme.snackBarText.name()));
    // Leaves at least 16 pixels on each side: a window 400 wide gives a label of 368 at x = 16.
    // The width is fixed first so that `adjustSize` finds the height of the wrapped text.
    const int w = qMin(window->width() - 32, 560);
    label->setFixedWidth(w);
    label->adjustSize();
    label->move((window->width() - w) / 2, window->height() - label->height() - 16);
    label->show();
    label->raise();
    // With the label as context, the call is dropped when a newer message has already deleted it.
    QTimer::singleShot(ms, label, &QObject::deleteLater);
}
}  // namespace

void show(QWidget* context, const QString& text, int ms) { showColored(context, text, ms, std::nullopt); }
void show(QWidget* context, const QString& text, int ms, const QColor& background) {
    showColored(context, text, ms, background);
}
}  // namespace snack_bar
