#include "app_links.h"

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "controller/usage_data_collector.h"

namespace app_links {
bool hasJobsRunning(StateScope& scope) { return !scope.read(coreStatsProvider)->state().isEmpty(); }

CommClient::Options furtherWindowClientOptions(int port, int windowId, std::function<void()> showWindow) {
    CommClient::Options options;
    options.port = port;
    options.windowId = windowId;
    options.hasJobsRunning = hasJobsRunning;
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
    links.killEngine = []() -> QCoro::Task<void> { co_await EmbeddedRcloneManager::instance().kill(); };
    links.logUsageEvent = [](const QString& name, const Json& params) {
        task::startDetached(UsageDataCollector::instance().logEvent(name, params), "usage event");
    };
    return links;
}
}  // namespace app_links
