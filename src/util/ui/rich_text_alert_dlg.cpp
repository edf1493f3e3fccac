/*
 * Converts coloured spans to HTML and shows them in a notice with one OK button.
 * showRichTextDialog builds the label and dialog, then starts a detached coroutine that presents
 * it, so the caller does not wait.
 */
#include "l10n/app_localizations.h"
#include "util/ui/rich_text_alert_dlg.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>

#include "base/task.h"
#include "util/ui/dlg_util.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"
#include "view/components/font_util.h"

namespace rich_text_alert_dlg {
namespace {
// fromRgba keeps the alpha byte: 0x80FF0000 becomes red 255, green 0, blue 0 and an alpha of about
// 0.5.
QString cssColor(quint32 argb) {
    const QColor c = QColor::fromRgba(argb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}
}  // namespace

QString spansToHtml(const QList<AnsiSpan>& spans) {
    QString html;
    for (const AnsiSpan& s : spans) {
        // Escaping comes before the line breaks are replaced, or the <br> tags would be escaped
        // too: "a<b", newline, "c" becomes "a&lt;b<br>c".
        QString text = s.text.toHtmlEscaped();
        text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        html += QStringLiteral("<span style=\"color:%1;background-color:%2\">%3</span>")
                    .arg(cssColor(s.foregroundColor), cssColor(s.backgroundColor), text);
    }
    return html;
}

void showRichTextDialog(QWidget* context, const QList<AnsiSpan>& spans) {
    auto* title = new QLabel(AppLocalizations::of(nullptr).notice());
    auto* content = new QLabel(spansToHtml(spans));
    content->setObjectName(QStringLiteral("richText"));
    content->setTextFormat(Qt::RichText);
    content->setWordWrap(true);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->setFont(font_util::textFont(10));
    content->setMinimumWidth(360);
    content->setMaximumWidth(640);
    auto* ok = makeTextButton(AppLocalizations::of(nullptr).ok(), {});
    auto* dialog = new CustomDialog(title, content, {ok});
    dialog->setObjectName(QStringLiteral("richTextNotice"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // The lambda captures nothing: the pointers are parameters, which the coroutine keeps in its
    // own frame after the lambda is gone.
    auto run = [](QDialog* d, QWidget* ctx) -> QCoro::Task<void> { co_await dlg_util::present(d, ctx, true); };
    task::startDetached(run(dialog, context), "rich text notice");
}
}  // namespace rich_text_alert_dlg
