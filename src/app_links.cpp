#include "app_links.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QUrl>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/job_runner.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "controller/usage_data_collector.h"
#include "controller/window_jobs.h"
#include "tidewell.h"
#include "util/dprint.h"
#include "view/main_page/main_page.h"
#include "view/main_page/tray.h"

namespace app_links {
bool takeMainInstancesEngine() {
    ConnectionController& connections = ConnectionController::instance();
    if (!connections.followStoredInternalConnection()) return false;
    const ConnectionRef internal = connections.internalConnection();
    if (!internal) return false;
    const int port = QUrl(internal->remoteAddress).port(-1);
    EmbeddedRcloneManager::instance().port = port;
    // The pages leave what they showed for the engine that ended.
    emit EmbeddedRcloneManager::events()->engineRestarted(port);
    return true;
}

bool hasJobsRunning(StateScope& scope) { return !scope.read(coreStatsProvider)->state().isEmpty(); }

CommClient::Options furtherWindowClientOptions(int port, int windowId, std::function<void()> showWindow) {
    CommClient::Options options;
    options.port = port;
    options.windowId = windowId;
    options.hasJobsRunning = hasJobsRunning;
    options.runningTransfers = window_jobs::namesForMainWindow;
    options.stopJobs = window_jobs::stopForMainWindow;
    options.engineRestarted = [] { takeMainInstancesEngine(); };
    options.showWindow = std::move(showWindow);
    return options;
}

window::Links windowLinks(WindowManager* windowManager, PreferenceStore* preferences, CommServer* commServer,
                          CommClient* commClient, std::function<QCoro::Task<void>()> showBackgroundNotice) {
    window::Links links;
    links.windowManager = windowManager;
    links.preferences = preferences;
    links.commServer = commServer;
    links.commClient = commClient;
    links.showBackgroundNotice = std::move(showBackgroundNotice);
    // Only an engine that this run started is stopped, by its process id; a reused one keeps running.
    links.killEngine = []() -> QCoro::Task<void> {
        // The jobs of every window end first, through the engine, which then removes the files they had begun
        // (kill stops them too; a reused engine keeps running, but not the jobs the user was told would
        // stop).
        EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
        if (manager.process) {
            co_await manager.kill();
        } else {
            if (const auto stop = EmbeddedRcloneManager::beforeEngineEnds()) co_await stop();
            dprint::appLogInfo(QStringLiteral("The engine was not started by this run and keeps running"));
        }
    };
    // The tray exists only in the main instance, from the first close to it (or the timed work of the page).
    links.setupTray = [] { task::startDetached(tray::setupTray(nullptr), "tray"); };
    links.isTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    links.logUsageEvent = [](const QString& name, const Json& params) {
        task::startDetached(UsageDataCollector::instance().logEvent(name, params), "usage event");
    };
    return links;
}

QCoro::Task<void> placeWindow(Tidewell* root) {
    QPointer<Tidewell> window(root);
    co_await window::restoreWindowPositionAndSizeFromPrefs();
    if (!window || (window->isVisible() && !window->isMinimized())) co_return;
    if (auto* page = qobject_cast<MainPage*>(window->mainPage())) page->windowPlacedUnseen();
}
}  // namespace app_links
