#include "view/settings/restart_rclone.h"

#include <QDir>
#include <QWidget>

#include "base/task.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/provider/settings_state.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "util/ui/dlg_util.h"

namespace restart_rclone {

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
    else if (manager.restartFellBack)
        dlg_util::showAlertDialog(context, l.error(), l.rcloneRestartFellBack(reason), l.ok());
    else if (!reason.isEmpty())
        dlg_util::showAlertDialog(context, l.error(), l.rcloneRestartFailedBecause(reason), l.ok());
    else
        dlg_util::showAlertDialog(context, l.error(), l.failedToRestartRclone(), l.ok());
    co_return restarted;
}
}  // namespace restart_rclone
