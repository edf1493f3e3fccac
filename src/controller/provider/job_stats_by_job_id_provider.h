#pragma once
// Per-job statistics of the followed engine jobs: one entry per job, in the order in which the jobs first
// reported statistics. The jobs area shows them, the comparison reads the bytes of its copies from them, and
// a window has jobs running while the list is not empty.

#include <QCoroTask>
#include <QList>
#include <QSet>

#include "base/async_lock.h"
#include "base/notifier.h"
#include "base/state_scope.h"
#include "model/stats_item.h"

struct JobStatsItemJobId {
    qint64 jobId = 0;
    StatsItem stats;
    bool isExpanded = true;
};

class CoreStatsNotifier : public Notifier<QList<JobStatsItemJobId>> {
    Q_OBJECT
public:
    // Starts fetching the statistics of the job (at once, without the lock).
    void addJob(qint64 jobId) { _monitoredJobIds.insert(jobId); }
    // Fetches and publishes the job's statistics and folds them into its job group; never throws.
    QCoro::Task<void> coreStat(qint64 jobId);
    // Stops fetching and drops the job's entries.
    QCoro::Task<void> removeJob(qint64 jobId);
    void toggleExpand(qint64 jobId);

    bool isMonitored(qint64 jobId) const { return _monitoredJobIds.contains(jobId); }

private:
    QSet<qint64> _monitoredJobIds;
    AsyncLock _lock;
};

inline const Provider<CoreStatsNotifier> coreStatsProvider{
    "coreStatsProvider", [](StateScope&) { return std::make_unique<CoreStatsNotifier>(); }};
