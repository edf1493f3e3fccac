#pragma once
// The transient message at the bottom of a window.

#include <QString>

class QWidget;

namespace snack_bar {
// Shows `text` at the bottom of `context`'s window for `ms` milliseconds.
void show(QWidget* context, const QString& text, int ms = 4000);
}  // namespace snack_bar
