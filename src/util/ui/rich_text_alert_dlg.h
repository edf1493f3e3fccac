#pragma once
// The notice that shows text already split into coloured spans (the global alert, engine output).

#include <QList>
#include <QString>

#include "util/ansi_parser.h"

class QWidget;

namespace rich_text_alert_dlg {
// The spans as rich text: each span in its own colours, line breaks kept.
QString spansToHtml(const QList<AnsiSpan>& spans);
// Opens the notice on `context` and returns at once; a click outside also closes it.
void showRichTextDialog(QWidget* context, const QList<AnsiSpan>& spans);
}  // namespace rich_text_alert_dlg
