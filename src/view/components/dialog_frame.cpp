/*
 * Builds shared parts of self-framed dialogs as free functions that keep no state. Colours are
 * read from the theme once, at the call, so a palette set here does not follow a later theme
 * change by itself.
 */
#include "view/components/dialog_frame.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "view/components/app_theme.h"
#include "view/components/font_util.h"

namespace dialog_frame {
void makeFrameless(QDialog* dialog) {
    // Call this before the dialog is shown: changing the window flags hides a visible widget.
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setAutoFillBackground(true);
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, app_theme::current().dialogBackground);
    dialog->setPalette(pal);
}

QVBoxLayout* titledColumn(QDialog* dialog, QLabel* title, const QList<QWidget*>& extras) {
    // This installs the layout on the dialog, which must not have one yet; the caller adds its own
    // rows to the returned column.
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 16, 22, 16);
    auto* titleRow = new QHBoxLayout;
    title->setFont(font_util::textFont(16, QFont::Medium));
    titleRow->addWidget(title, 1);
    for (QWidget* extra : extras) titleRow->addWidget(extra);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("closeButton"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    titleRow->addWidget(close);
    layout->addLayout(titleRow);
    return layout;
}

// The label has no parent until the caller puts it into a layout or widget.
QLabel* failureLabel(const QString& text) {
    auto* label = new QLabel(text);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, app_theme::current().failureText);
    label->setPalette(pal);
    label->setFont(font_util::textFont(9));
    return label;
}
}  // namespace dialog_frame
