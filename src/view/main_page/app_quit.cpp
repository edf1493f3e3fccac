#include "view/main_page/app_quit.h"

#include <QPointer>
#include <QWidget>

#include "base/state_scope.h"
#include "controller/job_runner.h"
#include "controller/provider/settings_controller.h"
#include "controller/usage_data_collector.h"
#include "controller/window_jobs.h"
#include "l10n/app_localizations.h"
#include "platform/preference_store.h"
#include "util/comm_server.h"
#include "util/dprint.h"
#include "util/ui/dlg_util.h"
#include "util/window.h"

namespace app_quit {

QString confirmationText(const QWidget* context, bool killRclone, const QStringList& transfers) {
    const AppLocalizations& l = AppLocalizations::of(context);
    QString text =
        killRclone ? l.confirmQuitAppAndCancelAllActiveTransfers() : l.confirmCloseAppWhenJobsRunning();
    if (transfers.isEmpty()) return text;
    const QString list = window_jobs::transferList(transfers);
    return text + QStringLiteral("\n\n") +
           (killRclone ? l.transfersThatWillStop(list) : l.transfersThatGoOn(list));
}

QCoro::Task<bool> processMainAppQuit(QWidget* context, StateScope* scope) {
    const QPointer<QWidget> view(context);
    const QPointer<StateScope> state(scope);
    co_await UsageDataCollector::instance().logEvent(QStringLiteral("on_process_main_app_quit"));
    try {
        PreferenceStore* prefs = state ? sharedPreferencesOf(state.data()) : nullptr;
        if (!prefs) prefs = window::links().preferences;
        const bool killRclone =
            prefs ? prefs->getBool(QStringLiteral("kelvo.killRcloneWithApp")).value_or(true) : true;
        // The transfers of this window and of every further window, named in one question.
        const window_jobs::Transfers running = co_await window_jobs::transfersOfAllWindows(state.data());
        const QStringList transfers = running.names;
        dprint::appLogDebug(QStringLiteral("jobsRunning = ") +
                            (running.running ? QStringLiteral("true") : QStringLiteral("false")));
        // Runs whose record the database has not taken yet: kept beside it for the next start, and named.
        const QStringList unrecorded = job_run::runsNotRecorded();
        if (!unrecorded.isEmpty())
            dprint::appLogWarning(QStringLiteral("Quitting before these runs are recorded (their records are kept "
                                                 "for the next start): ") +
                                  unrecorded.join(QStringLiteral(", ")));
        if (running.running || !unrecorded.isEmpty()) {
            const AppLocalizations& l10n = AppLocalizations::of(view.data());
            QList<ButtonAction> actions;
            actions.append(ButtonAction{l10n.ok(), [] { dlg_util::popDialog(true); }});
            actions.append(ButtonAction{l10n.cancel(), [] { dlg_util::popDialog(false); }});
            const QString title = l10n.exit();
            QStringList parts;
            if (running.running) parts << confirmationText(view.data(), killRclone, transfers);
            if (!unrecorded.isEmpty()) parts << l10n.runsNotRecordedAtQuit(window_jobs::transferList(unrecorded));
            const QString text = parts.join(QStringLiteral("\n\n"));
            const bool confirmed = co_await dlg_util::showChoiceDialog(title, text, actions);
            if (!confirmed) co_return false;
        }
        // From here on the quit goes through, and says so at once: stopping the jobs of an engine that does
        // not answer takes a few seconds.
        dlg_util::showLoadingDialog(AppLocalizations::of(view.data()).quittingApp());
        if (killRclone) {
            // Every window stops its jobs, also one that was too busy to name them in time; the engine's end
            // then asks no window again.
            co_await window_jobs::stopJobsOfAllWindows(state.data(), job_run::timings().engineEndStopWait);
            window_jobs::markWindowsStopped();
        }
        if (CommServer* server = window::links().commServer)
            server->broadcastMessage(QStringLiteral("terminate"));
        // Only a confirmed quit stops the hourly upload (and sends what is queued).
        co_await UsageDataCollector::instance().sendDataOnClose();
        co_await window::closeAppAndKillRclone(killRclone);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("The quit broke off: ") + QString::fromUtf8(e.what()));
        co_return true;
    }
    co_return false;
}

}  // namespace app_quit
