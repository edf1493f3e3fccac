#pragma once
// The dialog that shows the application log.

class QWidget;

namespace log_dlg {
// Opens the log on `context` and returns at once; a click outside also closes it.
void openLogView(QWidget* context);
}  // namespace log_dlg
