#include "controller/app_wiring.h"

#include <QUrl>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/cut_files.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/fetch_remote_list.h"
#include "controller/job_runner.h"
#include "controller/local_notification.h"
#include "controller/mount_controller.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/providers.h"
#include "controller/task_scheduler.h"
#include "controller/usage_data_collector.h"
#include "controller/window_jobs.h"
#include "db/job.h"
#include "l10n/localization_scope.h"
#include "util/windows_drive.h"

namespace app_wiring {
namespace {
QCoro::Task<void> rescheduleJobs() {
    TaskScheduler::instance().rescheduleTasks();
    co_return;
}

// Whatever ends the engine, the jobs of every window on it are stopped through it first.
QCoro::Task<void> stopJobsBeforeEngineEnds() {
    co_await window_jobs::stopJobsOfAllWindows(root_state::rootStateRef(),
                                               job_run::timings().engineEndStopWait);
}

QCoro::Task<void> showCompletion(job_run::CompletionNotice n) {
    co_await local_notification::showNotificationSyncCompleted(n.title, n.body, n.lines.value(0), n.lines.value(1),
                                                              n.lines.value(2), n.lines.value(3), n.payload);
}
}  // namespace

void wireApplication() {
    ConnectionController::Hooks& hooks = ConnectionController::instance().hooks();
    hooks.fetchAllRemoteDetails = [] { return FetchRemoteList::instance().fetchAllRemoteDetails(); };
    // The schedule follows the jobs of the newly selected connection (a scheduler never started does nothing).
    hooks.rescheduleTasks = rescheduleJobs;
    hooks.reloadProviders = [] { return Providers::instance().init(); };
    hooks.reloadMountOptions = [] { return MountController::instance().init(); };
    hooks.updateJobConnectionName = Job::updateConnectionName;
    hooks.deleteJobsByConnectionName = Job::deleteJobByConnectionName;
    // A stored internal connection is trusted only when the engine manager finds its own engine on that port.
    hooks.isOwnInternalEngine = [](const ConnectionInfo& internal) {
        return EmbeddedRcloneManager::instance().isOwnEngineAt(QUrl(internal.remoteAddress).port(-1));
    };
    hooks.logUsageEvent = [](const QString& name, const Json& params) {
        task::startDetached(UsageDataCollector::instance().logEvent(name, params), "usage event");
    };

    // The drive list of an engine that is not the internal one comes from the engine ("core/du").
    WindowsDrive::diskUsageSource = API::getDriveFreeSpace;

    EmbeddedRcloneManager::beforeEngineEnds() = stopJobsBeforeEngineEnds;
    EmbeddedRcloneManager::afterEngineEnded() = [] { cut_files::removeKept(); };

    API::isDropboxBusinessHook = [](const QString& name) { return FetchRemoteList::instance().isDropboxBusiness(name); };

    SettingsController::setDisplayLocaleSwitch([](const LocaleCode& locale) {
        LocalizationScope::instance().setLocale(AppLocale(locale.languageCode, locale.countryCode));
    });
}

void wireDesktopNotifications() {
    job_run::setCompletionNotifier(showCompletion);
}

void resetForTests() {
    ConnectionController::resetForTests();
    FetchRemoteList::resetForTests();
    Providers::resetForTests();
    MountController::resetForTests();
    job_run::resetForTests();
    JobStatusNotifier::folderShown() = {};  // the screens install it again
    wireApplication();
}
}  // namespace app_wiring
