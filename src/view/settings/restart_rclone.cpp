/*
 * Restarts the embedded rclone engine with new settings and tells the user how it went. The main
 * instance, window id 0, does the work: it asks about running transfers, runs performRestart
 * behind a spinner and turns the Outcome into a dialog. A further window only sends a request,
 * which restartForFurtherWindow carries out in the main instance and answers with a short text
 * that askMainWindow takes apart again. Both paths share the restarting flag, which is set while
 * the engine is being exchanged.
 */
#include "view/settings/restart_rclone.h"

#include <QDir>
#include <QPointer>
#include <QWidget>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/provider/settings_controller.h"
#include "controller/provider/settings_state.h"
#include "controller/usage_data_collector.h"
#include "controller/window_jobs.h"
#include "l10n/app_localizations.h"
#include "model/global.h"
#include "util/comm_client.h"
#include "util/comm_server.h"
#include "util/ui/dlg_util.h"
#include "util/window.h"
#include "view/settings/settings_common.h"

namespace restart_rclone {

namespace {
// The titles of the engine settings that differ between what was tried and what runs.
QStringList differingEngineSettings(const AppLocalizations& l, const AppliedRcloneSettings& tried,
                                    const AppliedRcloneSettings& running) {
    // If only the flags and the log level differ, the list holds those two titles, in the order of
    // the checks. An empty list makes handleProceedRestart use the plain fall-back message. A
    // further engine setting needs its own line here, or the user is not told that it differs.
    QStringList names;
    if (tried.localRcloneLocation != running.localRcloneLocation) names << l.localRcloneLocation();
    if (tried.localRcloneConfigLocation != running.localRcloneConfigLocation) names << l.localRcloneConfigLocation();
    if (tried.rcloneGlobalFlags != running.rcloneGlobalFlags) names << l.globalFlag();
    if (tried.rcloneConfigPassword != running.rcloneConfigPassword) names << l.rcloneConfigPassword();
    if (tried.rcloneLogEnabled != running.rcloneLogEnabled) names << l.embeddedRcloneLogEnabled();
    if (tried.rcloneLogFolder != running.rcloneLogFolder) names << l.rcloneLogFolder();
    if (tried.rcloneLogFileName != running.rcloneLogFileName) names << l.logFileName();
    if (tried.rcloneLogLevel != running.rcloneLogLevel) names << l.embeddedRcloneLogLevel();
    return names;
}
}  // namespace

QString logFilePath(const SettingsState& state) {
    // Without a folder the name stands alone; with folder "/var/log" and name "rclone.log" the
    // result is "/var/log/rclone.log".
    if (state.rcloneLogFolder.isEmpty()) return state.rcloneLogFileName;
    return QDir(state.rcloneLogFolder).filePath(state.rcloneLogFileName);
}

namespace {
// One restart at a time, whichever window asked for it.
bool& restarting() {
    static bool value = false;
    return value;
}

struct Outcome {
    bool restarted = false;
    // Only true when restarted is false: the wanted settings did not start and the engine went
    // back to the earlier ones.
    bool fellBack = false;
    QString reason;
    QStringList unknownFlagsLeftOut;  // of the engine started
};

// In the main instance: while transfers run in any window, asks whether to stop them; true to go on.
QCoro::Task<bool> confirmStoppingTransfers() {
    const window_jobs::Transfers transfers =
        co_await window_jobs::transfersOfAllWindows(root_state::rootStateRef());
    if (!transfers.running) co_return true;
    const QStringList names = transfers.names;
    QWidget* context = dlg_util::scaffoldContext();
    const AppLocalizations& l = AppLocalizations::of(context);
    QList<ButtonAction> actions;
    // The value given to popDialog comes back as the answer of showChoiceDialog below.
    actions.append(ButtonAction{l.proceed(), [] { dlg_util::popDialog(true); }});
    actions.append(ButtonAction{l.cancel(), [] { dlg_util::popDialog(false); }});
    const QString title = l.warning();
    const QString text = restartQuestion(context, names);
    co_return co_await dlg_util::showChoiceDialog(title, text, actions);
}

// Stops the engine (every window's jobs first), starts it with `state`'s engine settings behind the spinner,
// and tells the further windows to take the new engine.
QCoro::Task<Outcome> performRestart(SettingsState state) {
    // Set before the first co_await, so a request arriving during the restart finds it. The state
    // is taken by value because the coroutine still needs it after the caller has moved on.
    restarting() = true;
    const LoadingDialogHandle spinner = dlg_util::showLoadingDialog();
    const QString level = rclone_log_level::engineText(state.rcloneLogLevel);
    EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
    Outcome outcome;
    // An exception counts as a failed restart with its text as the reason. Catching it here lets
    // the steps below still hide the spinner and clear the flag, without which later restarts
    // would be refused as busy.
    try {
        outcome.restarted = co_await manager.restart(state.rcloneLogEnabled, logFilePath(state), level,
                                                     state.rcloneGlobalFlags, state.localRcloneConfigLocation,
                                                     state.localRcloneLocation);
        outcome.reason = manager.lastStartError;
        outcome.unknownFlagsLeftOut = manager.unknownFlagsLeftOut;
    } catch (const std::exception& e) {
        outcome.restarted = false;
        outcome.reason = QString::fromUtf8(e.what());
    }
    outcome.fellBack = !outcome.restarted && manager.restartFellBack;
    dlg_util::hideLoadingDialog(spinner);
    restarting() = false;
    // The internal connection names the engine that runs now: every further window takes it.
    if (manager.port != -1)
        if (CommServer* windows = window_jobs::server())
            windows->broadcastMessage(QStringLiteral("engine_restarted"));
    co_return outcome;
}

// A further window: the main instance carries the restart out.
QCoro::Task<bool> askMainWindow() {
    CommClient* client = window::links().commClient;
    // The answer may take as long as the user needs in the main window, and this window's widget
    // can be gone by then.
    const QPointer<QWidget> context(dlg_util::scaffoldContext());
    std::optional<QString> outcome;
    if (client && client->isConnected()) {
        const LoadingDialogHandle spinner = dlg_util::showLoadingDialog();
        outcome = co_await client->askEngineRestart();
        dlg_util::hideLoadingDialog(spinner);
    }
    const AppLocalizations& l = AppLocalizations::of(context.data());
    namespace o = window_jobs::restart_outcome;
    // Still empty when there is no connected client, so no request was sent.
    if (!outcome) {
        dlg_util::showAlertDialog(context, l.error(), l.restartNeedsMainWindow(), l.ok());
        co_return false;
    }
    if (*outcome == o::kRestarted) {
        dlg_util::showAlertDialog(context, l.success(), l.rcloneRestarted(), l.ok());
        co_return true;
    }
    // The reply is the outcome word, a colon and the flags left out; skipping the word's length
    // plus one leaves just the flags, so a reply ending in ":--foo" yields "--foo". Testing with
    // the colon keeps a longer word with the same beginning from matching.
    if (outcome->startsWith(o::kRestarted + QLatin1Char(':'))) {
        dlg_util::showAlertDialog(context, l.success(),
                                  l.rcloneRestartedWithoutUnknownFlags(outcome->mid(o::kRestarted.size() + 1)), l.ok());
        co_return true;
    }
    if (*outcome == o::kCancelled) {
        dlg_util::showAlertDialog(context, l.warning(), l.restartCancelledInMainWindow(), l.ok());
    } else if (*outcome == o::kBusy) {
        dlg_util::showAlertDialog(context, l.error(), l.restartAlreadyUnderWay(), l.ok());
    } else if (outcome->startsWith(o::kFailed + QLatin1Char(':'))) {
        // Only the first colon is cut off with the word, so a reason such as "open: denied"
        // arrives whole.
        dlg_util::showAlertDialog(context, l.error(),
                                  l.rcloneRestartFailedBecause(outcome->mid(o::kFailed.size() + 1)), l.ok());
    } else if (*outcome == o::kFailed) {
        dlg_util::showAlertDialog(context, l.error(), l.failedToRestartRclone(), l.ok());
    } else {
        // A reply that matches none of the known words is treated like no answer.
        dlg_util::showAlertDialog(context, l.error(), l.restartNeedsMainWindow(), l.ok());
    }
    co_return false;
}
}  // namespace

QString restartQuestion(const QWidget* context, const QStringList& transfers) {
    const AppLocalizations& l = AppLocalizations::of(context);
    // Without names the question stands alone; otherwise a blank line and the list of transfers
    // follow it.
    if (transfers.isEmpty()) return l.confirmRestartRclone();
    return l.confirmRestartRclone() + QStringLiteral("\n\n") +
           l.transfersThatWillStop(window_jobs::transferList(transfers));
}

// Runs in the main instance for askMainWindow. The replies form a small protocol between the two,
// so a new outcome must be added on both sides.
QCoro::Task<QString> restartForFurtherWindow() {
    namespace o = window_jobs::restart_outcome;
    if (restarting()) co_return o::kBusy;
    SettingsController* controller = SettingsController::instanceIfMade();
    if (!controller) co_return o::kFailed;
    // The question about transfers and the spinner appear in this window, so it is brought up
    // first.
    window::showMainWindow();
    // What the further window stored is what the engine starts with.
    co_await controller->loadSettings();
    // Other code ran while the settings were loading, and a restart may have begun in that time.
    if (restarting()) co_return o::kBusy;
    if (!co_await confirmStoppingTransfers()) co_return o::kCancelled;
    // Checked once more after the question, which can stay open for long. No co_await lies between
    // here and performRestart, which sets the flag first.
    if (restarting()) co_return o::kBusy;
    task::startDetached(
        UsageDataCollector::instance().logEvent(QStringLiteral("click_confirm_restart_rclone")),
        "usage event");
    const SettingsState state = controller->state();
    const Outcome outcome = co_await performRestart(state);
    if (outcome.restarted) {
        // Recorded only on success: after a fall-back the earlier record still describes the
        // engine that runs.
        SettingsCommon::recordAppliedSettings(state);
        // The further window tells in its own language which flags the engine was started without.
        if (!outcome.unknownFlagsLeftOut.isEmpty())
            co_return o::kRestarted + QLatin1Char(':') + EmbeddedRcloneManager::shownWords(outcome.unknownFlagsLeftOut);
        co_return o::kRestarted;
    }
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    // The fall-back text is put together here, so the further window shows it in the main
    // instance's language. Without a reason the bare word is sent, and the window shows its
    // general failure message.
    if (outcome.fellBack) co_return o::kFailed + QLatin1Char(':') + l.rcloneRestartFellBack(outcome.reason);
    if (!outcome.reason.isEmpty()) co_return o::kFailed + QLatin1Char(':') + outcome.reason;
    co_return o::kFailed;
}

QCoro::Task<bool> handleProceedRestart(SettingsState state, RestartOptions options) {
    // Neither state nor options go along with the request: the main instance loads the stored
    // settings, so a further window must have stored its changes before calling this.
    if (Global::windowId() != 0) co_return co_await askMainWindow();
    if (restarting()) {
        const AppLocalizations& l = AppLocalizations::of(dlg_util::scaffoldContext());
        dlg_util::showAlertDialog(dlg_util::scaffoldContext(), l.error(), l.restartAlreadyUnderWay(), l.ok());
        co_return false;
    }
    // A caller that has already asked sets confirmed, which keeps the user from being asked twice.
    if (!options.confirmed && !co_await confirmStoppingTransfers()) co_return false;
    task::startDetached(
        UsageDataCollector::instance().logEvent(QStringLiteral("click_confirm_restart_rclone")),
        "usage event");
    // The settings the running engine was started with, to name what failed and to put back.
    const std::optional<AppliedRcloneSettings> running = SettingsCommon::appliedRcloneSettings;
    const Outcome outcome = co_await performRestart(state);
    const bool restarted = outcome.restarted;
    const QString reason = outcome.reason;
    QWidget* context = dlg_util::scaffoldContext();
    const AppLocalizations& l = AppLocalizations::of(context);
    if (restarted && !outcome.unknownFlagsLeftOut.isEmpty())
        dlg_util::showAlertDialog(context, l.success(),
                                  l.rcloneRestartedWithoutUnknownFlags(
                                      EmbeddedRcloneManager::shownWords(outcome.unknownFlagsLeftOut)),
                                  l.ok());
    else if (restarted)
        dlg_util::showAlertDialog(context, l.success(), l.rcloneRestarted(), l.ok());
    else if (outcome.fellBack && running &&
             !differingEngineSettings(l, AppliedRcloneSettings::of(state), *running).isEmpty()) {
        // The failing settings stay stored, so the next start would fail too: the user is told which, and may
        // put the ones of the running engine back.
        const QString failed = differingEngineSettings(l, AppliedRcloneSettings::of(state), *running).join(QStringLiteral(", "));
        QList<ButtonAction> actions;
        actions.append(ButtonAction{l.putPreviousSettingsBack(), [] { dlg_util::popDialog(true); }});
        actions.append(ButtonAction{l.keepNewSettings(), [] { dlg_util::popDialog(false); }});
        const QString title = l.error();
        const QString text = l.rcloneRestartFellBackSettings(failed, reason);
        if (co_await dlg_util::showChoiceDialog(title, text, actions)) {
            // The copy taken before the restart goes into the shared record first, since
            // restoreSettingsForRclone is given no settings of its own. No new restart is needed,
            // as the engine already runs with these, and so no change is left waiting to be
            // applied.
            SettingsCommon::appliedRcloneSettings = running;
            SettingsCommon::restoreSettingsForRclone();
            SettingsCommon::rcloneSettingsChanged = false;
        }
    } else if (outcome.fellBack)
        dlg_util::showAlertDialog(context, l.error(), l.rcloneRestartFellBack(reason), l.ok());
    else if (!reason.isEmpty())
        dlg_util::showAlertDialog(context, l.error(), l.rcloneRestartFailedBecause(reason), l.ok());
    else
        dlg_util::showAlertDialog(context, l.error(), l.failedToRestartRclone(), l.ok());
    // False also after the previous settings were put back: the engine runs, but not with the
    // settings asked for.
    co_return restarted;
}
}  // namespace restart_rclone
