#include "view/settings/restart_rclone.h"

#include <QDir>
#include <QWidget>

#include "base/task.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/provider/settings_state.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "util/ui/dlg_util.h"
#include "view/settings/settings_common.h"

namespace restart_rclone {

namespace {
// The titles of the engine settings that differ between what was tried and what runs.
QStringList differingEngineSettings(const AppLocalizations& l, const AppliedRcloneSettings& tried,
                                    const AppliedRcloneSettings& running) {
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
    if (state.rcloneLogFolder.isEmpty()) return state.rcloneLogFileName;
    return QDir(state.rcloneLogFolder).filePath(state.rcloneLogFileName);
}

QCoro::Task<bool> handleProceedRestart(SettingsState state) {
    task::startDetached(UsageDataCollector::instance().logEvent(QStringLiteral("click_confirm_restart_rclone")),
                        "usage event");
    const LoadingDialogHandle spinner = dlg_util::showLoadingDialog();
    const QString level = rclone_log_level::engineText(state.rcloneLogLevel);
    bool restarted = false;
    EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
    // The settings the running engine was started with, to name what failed and to put back.
    const std::optional<AppliedRcloneSettings> running = SettingsCommon::appliedRcloneSettings;
    QString reason;
    try {
        restarted = co_await manager.restart(state.rcloneLogEnabled, logFilePath(state), level,
                                             state.rcloneGlobalFlags, state.localRcloneConfigLocation,
                                             state.localRcloneLocation);
        reason = manager.lastStartError;
    } catch (const std::exception& e) {
        restarted = false;
        reason = QString::fromUtf8(e.what());
    }
    dlg_util::hideLoadingDialog(spinner);
    QWidget* context = dlg_util::scaffoldContext();
    const AppLocalizations& l = AppLocalizations::of(context);
    if (restarted)
        dlg_util::showAlertDialog(context, l.success(), l.rcloneRestarted(), l.ok());
    else if (manager.restartFellBack && running &&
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
            SettingsCommon::appliedRcloneSettings = running;
            SettingsCommon::restoreSettingsForRclone();
            SettingsCommon::rcloneSettingsChanged = false;
        }
    } else if (manager.restartFellBack)
        dlg_util::showAlertDialog(context, l.error(), l.rcloneRestartFellBack(reason), l.ok());
    else if (!reason.isEmpty())
        dlg_util::showAlertDialog(context, l.error(), l.rcloneRestartFailedBecause(reason), l.ok());
    else
        dlg_util::showAlertDialog(context, l.error(), l.failedToRestartRclone(), l.ok());
    co_return restarted;
}
}  // namespace restart_rclone
