#include "l10n/app_localizations.h"
#include "util/ui/log_dlg.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "base/task.h"
#include "model/global.h"
#include "util/ui/dlg_util.h"
#include "util/ui/log_view.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"

namespace log_dlg {
namespace {
// The application window under `context`: opened from another dialog, the log still takes the window's room.
QWidget* hostWindow(QWidget* context) {
    QWidget* window = context ? context->window() : nullptr;
    while (qobject_cast<QDialog*>(window) && window->parentWidget()) window = window->parentWidget()->window();
    return window;
}
}  // namespace

void openLogView(QWidget* context) {
    auto* view = new LogView(Global::logger());
    QWidget* window = hostWindow(context);
    // 800 x 800, or less in a smaller window, so that the title and the Close button stay on the screen.
    QSize box(800, 800);
    if (window) box = box.boundedTo(window->size() - QSize(80, 180)).expandedTo(QSize(320, 240));
    view->setFixedSize(box);
    auto* close = makeTextButton(AppLocalizations::of(nullptr).close(), {});
    auto* dialog = new CustomDialog(new QLabel(AppLocalizations::of(nullptr).applicationLog()), view, {close}, 16);
    dialog->setObjectName(QStringLiteral("logDialog"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto run = [](QDialog* d, QWidget* ctx) -> QCoro::Task<void> { co_await dlg_util::present(d, ctx, true); };
    task::startDetached(run(dialog, window ? window : context), "log dialog");
}
}  // namespace log_dlg
