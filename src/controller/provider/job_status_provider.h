#pragma once
// Following every asynchronous engine job to its end. Jobs are handed over with the folders they change;
// the holder queues them, follows at most four at once (status, statistics and finished transfers), and
// when a job has ended it runs the caller's end callback under its queue lock and, shortly after, publishes
// the job's folders. Its state is the list of folders to refresh: every explorer view watches it, reloads
// what it shows of them and then removes them with removePathAfterDelay().
//
// The end callback runs while the queue lock is held: it must not hand over a job, nor wait for anything
// that does.
//
// A job that ended without success carries the engine's reason in its group (`JobGroupInfo::failure`); a
// job whose engine stops answering its status polls is given up after `Timings::unansweredLimit`, so that it
// frees its place among the followed jobs, with an outcome that is not known (`JobGroupInfo::outcomeLost`);
// it is read again once the engine answers. A job whose engine is gone (nothing listens at its address any
// more) ends at once as failed, "the engine stopped".

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "base/async_lock.h"
#include "base/notifier.h"
#include "base/state_scope.h"
#include "model/job_group_info.h"
#include "model/job_group_type.h"
#include "model/job_status.h"

#include <QTimer>

// One folder to refresh, written as the remote's name, ":" and the path within it.
struct JobStatusItem {
    QString path;
    bool operator==(const JobStatusItem&) const = default;
};

// Receives the job's group (none when the job group manager has none) once the engine job has ended.
using JobFinishedCallback = std::function<QCoro::Task<void>(JobGroupInfoRef group)>;

struct JobStatusFetchOptions {
    bool jobGroupVisible = true;  // the group is shown in the transfer list
    JobFinishedCallback onJobFinished = nullptr;
};

class JobStatusNotifier : public Notifier<QList<JobStatusItem>> {
    Q_OBJECT
public:
    using OnJobFinished = JobFinishedCallback;
    using FetchOptions = JobStatusFetchOptions;

    // The waits of the holder. The defaults are the product's; tests shorten them.
    struct Timings {
        std::chrono::milliseconds queueInterval{1000};   // the queue timer
        std::chrono::milliseconds fastPoll{100};         // transfers on the internal engine
        std::chrono::milliseconds slowPoll{500};         // everything else
        // "job/status" and "core/stats" at most this often: the engine that Tidewell starts forgets a finished
        // job some seconds after its end (EmbeddedRcloneManager::kJobExpiry), so a followed job's end is read
        // even when the window or the engine was busy for a while.
        std::chrono::milliseconds statusInterval{500};
        std::chrono::milliseconds publishDelay{100};     // from the end callback to the folders' publication
        std::chrono::milliseconds removePathDelay{100};
        // A job waiting in the queue has its status read this often, so that its end is known even when the
        // engine forgets the finished job before the job's turn comes: below the queue timer's interval, so
        // that every tick reads it (about once a second, well within the engine's job expiry).
        std::chrono::milliseconds queuedStatusInterval{500};
        // A job whose engine has not answered one status poll for this long is no longer followed: how it ended
        // is not known. Its status is then asked for at `readAgainInterval` for up to `readAgainLimit`, and once
        // the engine answers, the job's group (and with it the job's record) takes the outcome it tells.
        std::chrono::milliseconds unansweredLimit{std::chrono::minutes(3)};
        std::chrono::milliseconds readAgainInterval{std::chrono::seconds(5)};
        std::chrono::milliseconds readAgainLimit{std::chrono::hours(1)};
    };
    static constexpr int kMaxActiveJobs = 4;
    static constexpr int kMaxErrors = 3;

    explicit JobStatusNotifier(StateScope* ref, QObject* parent = nullptr);
    ~JobStatusNotifier() override;

    // Hands a job over. Completes once the job is queued and the queue timer runs; following starts at a
    // later tick. A job number that is already followed gets the new folders added and is queued again; an
    // end callback given then is not used (the first one stays).
    QCoro::Task<void> addJobStatusFetch(qint64 jobId, QStringList paths, QString dst, JobGroupType type, QString src,
                                        FetchOptions options = {});
    // Removes every published folder equal to `path`, a little later.
    void removePathAfterDelay(const QString& path);
    // Drops at once the published folders for which `shown` (given the folder's text, name ":" path) is false:
    // the folders of a tab that closed, which no view will take any more.
    void removePathsNotShown(const std::function<bool(const QString& folder)>& shown);
    // Drops every published folder (the selected engine changed).
    void clearPaths();
    // Stops the queue timer; jobs being followed stop at their next cycle.
    void dispose();

    // What tests and the shell look at.
    int activeJobCount() const { return core_->activeJobCount; }
    int queuedJobCount() const { return int(core_->jobQueue.size()); }
    bool isFollowed(qint64 jobId) const { return core_->jobPaths.contains(jobId); }
    // The jobs handed over and not ended yet, queued or followed.
    QList<qint64> followedJobs() const { return core_->jobPaths.keys(); }
    bool queueTimerRuns() const { return core_->queueTimer != nullptr; }
    int errorCount() const { return core_->errorCount; }
    // Folders of ended jobs whose publication delay has not passed yet (tests wait for them, not for a time).
    int publicationsWaitingForTests() const { return publicationsWaiting_; }

    static Timings timings();
    static void setTimingsForTests(Timings timings);
    // Whether some view shows the folder of a refresh entry (name ":" path); the screens install it. Only
    // such folders are published, each once: a folder that no view shows would stay in the list for ever.
    // Unset, every folder is published.
    static std::function<bool(const QString& folder)>& folderShown();

private:
    // Everything the holder's coroutines touch; they keep it alive, so a lock outlives the holder for as
    // long as somebody holds it or waits for it.
    struct Core {
        AsyncLock timerLock;
        AsyncLock queueLock;
        QPointer<QTimer> queueTimer;
        QHash<qint64, QStringList> jobPaths;  // each list without repeats, in the order handed over
        QHash<qint64, OnJobFinished> onFinishedCallbacks;
        std::deque<qint64> jobQueue;
        // The last status of queued jobs that ended before their turn came, read while they waited: the engine
        // forgets a finished job a few seconds after its end, so its outcome is kept here until it is followed.
        QHash<qint64, JobStatus> endedWhileQueued;
        QHash<qint64, std::chrono::steady_clock::time_point> queuedReadDue;  // the next status read of a queued job
        bool readingQueuedEnds = false;
        int activeJobCount = 0;
        int errorCount = 0;
        bool disposed = false;
    };

    QCoro::Task<void> _startFetchJobStatus();
    void _stopFetchJobStatus();
    QCoro::Task<void> _processJobQueue();
    // Reads the status of every queued job once and keeps the outcome of those that ended.
    QCoro::Task<void> _readQueuedJobEnds();
    // Follows one job to its end, then takes the next queued job.
    QCoro::Task<void> _followThenContinue(qint64 jobId);
    QCoro::Task<void> _fetchJobStatus(qint64 jobId);
    // The steps after a job ended: its statistics, its transfers, its end callback, the folders to refresh.
    // With `engineGone` the engine that ran it is no more: its last statistics are those already read.
    QCoro::Task<void> _endSequence(qint64 jobId, JobGroupInfoRef group, bool engineGone = false);
    // Asks for the status of a job given up for an engine that did not answer until the engine tells how it
    // ended, then gives the group that outcome, stores it again and completes its `outcomeReadAgain`.
    QCoro::Task<void> _readAgainWhenAnswered(qint64 jobId, JobGroupInfoRef group);
    // Static: it runs also after the holder is gone.
    static QCoro::Task<void> _removeJobStatusFetch(std::shared_ptr<Core> core, qint64 jobId);
    void _removePath(const QString& path);
    // Publishes the folders to refresh after the publish delay.
    void _publishLater(QStringList folders);

    QPointer<StateScope> _ref;
    std::shared_ptr<Core> core_;
    int publicationsWaiting_ = 0;
};

inline const Provider<JobStatusNotifier> jobStatusProvider{
    "jobStatusProvider", [](StateScope& scope) { return std::make_unique<JobStatusNotifier>(&scope); }};
