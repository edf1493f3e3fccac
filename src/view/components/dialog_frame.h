#pragma once
// The frame of the dialogs that draw their own window (the connection dialog, the remote wizard, the remote
// manager, ...): no system frame, the theme's dialog background, a title row that ends in a close button, and the
// failure texts under their fields.

#include <QList>

class QDialog;
class QLabel;
class QString;
class QVBoxLayout;
class QWidget;

namespace dialog_frame {
// Takes the system frame off `dialog` and fills it with the theme's dialog background.
void makeFrameless(QDialog* dialog);

// The column of `dialog` (margins 22 and 16) that begins with the title row: `title` in 16-point medium type,
// then `extras` (buttons beside the title), then a "✕" button named "closeButton" that rejects the dialog.
QVBoxLayout* titledColumn(QDialog* dialog, QLabel* title, const QList<QWidget*>& extras = {});

// A line of small text in the theme's failure colour (under a field that needs an entry, a notice).
QLabel* failureLabel(const QString& text);
}  // namespace dialog_frame
