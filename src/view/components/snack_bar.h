#pragma once
// The transient message at the bottom of a window.

#include <QColor>
#include <QString>
#include <optional>

class QWidget;

namespace snack_bar {
// Shows `text` at the bottom of `context`'s window for `ms` milliseconds.
void show(QWidget* context, const QString& text, int ms = 4000);
// The same on a background of its own (an error in red, a notice in orange), with white text.
void show(QWidget* context, const QString& text, int ms, const QColor& background);
}  // namespace snack_bar
