/*
 * Runs one update check and turns its outcome into a dialog. A spinner covers the wait when there
 * is a feed and the user asked for the check; it is closed before the outcome is handled. An
 * unrequested check that did not finish is logged and returns without a dialog. The result also
 * goes back to the caller.
 */
#include "util/ui/update_check.h"

#include <QPointer>
#include <QWidget>

#include "l10n/app_localizations.h"
#include "model/global.h"
#include "util/dprint.h"
#include "util/ui/dlg_util.h"
#include "util/ui/url_launcher.h"

namespace update_check {

QCoro::Task<UpdateCheckResult> checkInForeground(QWidget* context, bool tellOnlyAFinishedCheck) {
    // The widget may be destroyed while the check is awaited; the pointer then turns null and the
    // dialog opens on the application's context instead.
    QPointer<QWidget> where(context);
    const QString current = Global::version();
    const bool hasFeed = !UpdateFeed::instance().feedURL().isEmpty();
    // Stays null when no spinner is opened.
    LoadingDialogHandle spinner;
    if (hasFeed && !tellOnlyAFinishedCheck) spinner = dlg_util::showLoadingDialog();
    const UpdateCheckResult result = co_await UpdateFeed::instance().check(current);
    dlg_util::hideLoadingDialog(spinner);
    if (tellOnlyAFinishedCheck && !result.checked()) {
        // An empty error text is logged as a missing feed.
        dprint::appLogInfo(QStringLiteral("The monthly update check was not made: ") +
                           (result.error.isEmpty() ? QStringLiteral("no update feed") : result.error));
        co_return result;
    }
    QWidget* shownOn = where ? where.data() : dlg_util::scaffoldContext();
    const AppLocalizations& l10n = AppLocalizations::of(shownOn);
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::newVersion: {
        const QString message = l10n.updateAvailable(current, result.version);
        if (result.downloadPage.isEmpty()) {
            dlg_util::showAlertDialog(shownOn, l10n.checkForUpdates(), message, l10n.ok());
            break;
        }
        // The button is pressed after this coroutine may have ended, so the callback holds its own
        // copy of the address.
        const QString page = result.downloadPage;
        dlg_util::showAlertDialog(shownOn, l10n.checkForUpdates(), message + QStringLiteral("\n\n") + page,
                                  l10n.updateOpenDownloadPage(), [page] { url_launcher::launchDetached(page); });
        break;
    }
    case UpdateCheckResult::Outcome::upToDate:
        dlg_util::showAlertDialog(shownOn, l10n.checkForUpdates(), l10n.updateUpToDate(current), l10n.ok());
        break;
    case UpdateCheckResult::Outcome::failed:
        dlg_util::showAlertDialog(shownOn, l10n.checkForUpdates(), l10n.updateCheckFailed(result.error), l10n.ok());
        break;
    case UpdateCheckResult::Outcome::noFeed:
        dlg_util::showAlertDialog(shownOn, l10n.checkForUpdates(), l10n.updateNoFeed(), l10n.ok());
        break;
    }
    co_return result;
}

}  // namespace update_check
