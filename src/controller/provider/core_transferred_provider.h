#pragma once
// The job groups that the transfer list shows, newest first: the groups of the engine jobs followed in this
// run and the stored groups of earlier runs. The job status holder asks for a followed job's transferred
// files every cycle and once more, with storing, when the job has ended; the group and its files are then
// written to the database and the counts of the file extensions go out as a usage event. Creating the
// holder starts loading the visible stored groups of every run.
//
// The groups are the job group manager's own objects; their `transferred` maps are filled here.

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <chrono>
#include <memory>

#include "base/async_lock.h"
#include "base/notifier.h"
#include "base/state_scope.h"
#include "model/job_group_info.h"

struct CoreTransferredOptions {
    bool saveToDatabase = false;
    // False: the engine is not asked (it is gone, or does not answer); the group is published, and stored, as
    // it is.
    bool askEngine = true;
};

class CoreTransferredNotifier : public Notifier<QList<JobGroupInfoRef>> {
    Q_OBJECT
public:
    using Options = CoreTransferredOptions;

    explicit CoreTransferredNotifier(QObject* parent = nullptr);

    // Fetches the engine's finished transfers of "job/<jobId>", merges them into the job's group by file
    // name and publishes the group; with saveToDatabase it then stores it, and publishes it again, marked as
    // not recorded, when the database does not take it: what the list shows of a job's end never waits for the
    // database. Never throws.
    QCoro::Task<void> coreTransferred(qint64 jobId, Options options = {});
    // A finished group that no engine job fills (a run that never reached the engine): kept by the job group
    // manager, stored and shown like the others.
    QCoro::Task<void> addFinishedGroup(JobGroupInfoRef group);
    // Removes the job's group from the database (without waiting), the job group manager and the list.
    QCoro::Task<void> removeTransferredItem(qint64 jobId);
    // The files of the job's group that carry an error.
    int countErrorsForJob(qint64 jobId) const;
    // Folds the job's group open or shut.
    void toggleExpand(qint64 jobId);

    bool isLoaded() const { return core_->isLoaded; }

    // The extension counts of the usage event: the text after the last "." in lower case, "(no ext)" for a
    // name without one or ending in it. Files without a name are left out.
    static QMap<QString, int> collectFileExtensionOccurrences(const JobGroupInfo& group);

    // How long a group that the database did not take waits before it is stored again. Tests shorten it.
    static std::chrono::milliseconds storeRetry();
    static void setStoreRetryForTests(std::chrono::milliseconds retry);

private:
    struct Core {
        AsyncLock lock;
        bool isLoading = false;
        bool isLoaded = false;
    };

    // Stores a finished job group with its transferred files; false when the database did not take it.
    static QCoro::Task<bool> _saveTransferredJobToDb(JobGroupInfoRef group);
    // Stores the group again until the database takes it, then publishes it once more.
    QCoro::Task<void> _storeUntilTaken(JobGroupInfoRef group);
    // Loads the stored job groups once, at the first read.
    QCoro::Task<void> _loadCompletedJobsFromDatabase();

    std::shared_ptr<Core> core_;
};

inline const Provider<CoreTransferredNotifier> coreTransferredProvider{
    "coreTransferredProvider", [](StateScope&) { return std::make_unique<CoreTransferredNotifier>(); }};
