/*
 * Fetches the statistics of followed jobs one request at a time and publishes them as the list's
 * entries, then passes them on to the job's group. coreStat and removeJob take turns through one
 * lock, while toggleExpand changes the list without it. Since the notifier may be destroyed during
 * any wait, each coroutine checks a QPointer to it after resuming, before touching members.
 */
#include "controller/provider/job_stats_by_job_id_provider.h"

#include <QPointer>
#include <exception>

#include "controller/api.h"
#include "l10n/app_localizations.h"
#include "model/job_group_manager.h"
#include "util/dprint.h"
#include "util/user_notice.h"

QCoro::Task<void> CoreStatsNotifier::coreStat(qint64 jobId) {
    QPointer<CoreStatsNotifier> self(this);
    AsyncLock::Guard guard = co_await _lock.lock();
    if (!self) {
        guard.dismiss();  // resumed after the holder went: its lock and job set are gone
        co_return;
    }
    // Checked under the lock: a removeJob served earlier in the queue has dropped the id, and this
    // call must not bring the entry back.
    if (!_monitoredJobIds.contains(jobId)) co_return;
    try {
        const StatsItem stats = co_await API::coreStatsJob(jobId);
        if (!self) {
            guard.dismiss();  // the lock went with the holder
            co_return;
        }

        // The list is copied after the request, not before, so that a toggleExpand made meanwhile
        // is kept.
        QList<JobStatsItemJobId> next = state();
        bool found = false;
        for (JobStatsItemJobId& entry : next) {
            if (entry.jobId != jobId) continue;
            entry = JobStatsItemJobId{jobId, stats, entry.isExpanded};
            found = true;
        }
        if (!found) next.append(JobStatsItemJobId{jobId, stats, true});
        setState(std::move(next));

        const JobGroupInfoRef group = co_await jobGroupManager().getJobGroupInfo(QStringLiteral("job/%1").arg(jobId));
        if (!self) {
            guard.dismiss();
            co_return;
        }
        // A failed request gives statistics without any value: the group keeps its counters then.
        if (group && stats != StatsItem{}) group->updateStats(stats);
        if (group && !group->errorShown && stats.errors && *stats.errors > 0) {
            // Set before the dialog opens, so later polls of the same group, whose error count
            // stays above zero, do not open another.
            group->errorShown = true;
            if (StateScope* root = root_state::rootStateRef()) {
                const QString text = AppLocalizations::of(root).jobError(jobId);
                dlg_util::showNetworkErrorDialog(root, root_state::rootViewContext(), text);
            }
        }
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("Error fetching job status for job %1: %2").arg(jobId).arg(QString::fromUtf8(e.what())));
    }
    // Also covers a request that threw after the holder went: releasing the guard would touch a
    // destroyed lock.
    if (!self) guard.dismiss();
}

QCoro::Task<void> CoreStatsNotifier::removeJob(qint64 jobId) {
    QPointer<CoreStatsNotifier> self(this);
    AsyncLock::Guard guard = co_await _lock.lock();
    if (!self) {
        guard.dismiss();
        co_return;
    }
    // The id goes before the entries, so a coreStat waiting behind this call ends without a
    // request.
    _monitoredJobIds.remove(jobId);
    QList<JobStatsItemJobId> next;
    for (const JobStatsItemJobId& entry : state())
        if (entry.jobId != jobId) next.append(entry);
    // Listeners are notified only if an entry was dropped.
    if (next.size() != state().size()) setState(std::move(next));
}

void CoreStatsNotifier::toggleExpand(qint64 jobId) {
    QList<JobStatsItemJobId> next = state();
    bool changed = false;
    for (JobStatsItemJobId& entry : next) {
        if (entry.jobId != jobId) continue;
        entry = JobStatsItemJobId{entry.jobId, entry.stats, !entry.isExpanded};
        changed = true;
    }
    if (changed) setState(std::move(next));
}
