#include "controller/provider/job_status_provider.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "l10n/app_localizations.h"
#include "model/job_group_manager.h"
#include "util/dprint.h"
#include "util/rclone_path.h"

namespace {
JobStatusNotifier::Timings& currentTimings() {
    static JobStatusNotifier::Timings value;
    return value;
}

QString followedGroupName(qint64 jobId) { return QStringLiteral("job/%1").arg(jobId); }

bool pollsFast(const JobGroupInfoRef& group) {
    const ConnectionRef selected = ConnectionController::instance().selected();
    if (!selected || !selected->isInternal || !group) return false;
    switch (group->jobGroupType) {
        case JobGroupType::sync:
        case JobGroupType::copy:
        case JobGroupType::move:
        case JobGroupType::upload:
        case JobGroupType::download: return true;
        default: return false;
    }
}

// A folder change of the explorer (a new folder, a rename, a deletion) usually ends within moments: its status
// is asked at once and then at the fast interval, so that the change shows as soon as the engine has made it.
bool isFolderChange(const JobGroupInfoRef& group) {
    return group && (group->jobGroupType == JobGroupType::delete_ || group->jobGroupType == JobGroupType::rename ||
                     group->jobGroupType == JobGroupType::newFolder);
}

bool asksForTransferred(const JobGroupInfoRef& group) {
    if (!group) return true;
    return group->jobGroupType != JobGroupType::delete_ && group->jobGroupType != JobGroupType::rename &&
           group->jobGroupType != JobGroupType::newFolder;
}

void appendUnique(QStringList& list, const QStringList& items) {
    for (const QString& item : items)
        if (!list.contains(item)) list << item;
}
}  // namespace

JobStatusNotifier::Timings JobStatusNotifier::timings() { return currentTimings(); }
void JobStatusNotifier::setTimingsForTests(Timings timings) { currentTimings() = timings; }

JobStatusNotifier::JobStatusNotifier(StateScope* ref, QObject* parent)
    : Notifier<QList<JobStatusItem>>({}, parent), _ref(ref), core_(std::make_shared<Core>()) {
    // Made before this holder, they outlive it in the scope.
    if (ref) {
        ref->read(coreStatsProvider);
        ref->read(coreTransferredProvider);
    }
}

JobStatusNotifier::~JobStatusNotifier() { dispose(); }

void JobStatusNotifier::dispose() {
    core_->disposed = true;
    _stopFetchJobStatus();
}

QCoro::Task<void> JobStatusNotifier::addJobStatusFetch(qint64 jobId, QStringList paths, QString dst, JobGroupType type,
                                                       QString src, FetchOptions options) {
    QPointer<JobStatusNotifier> self(this);
    std::shared_ptr<Core> core = core_;
    QPointer<StateScope> ref = _ref;
    // The manager's lock serves in order: every later lookup sees the new group.
    task::startDetached(jobGroupManager().addOrUpdateJobGroupInfo(dst, options.jobGroupVisible, followedGroupName(jobId), type,
                                                                  src, QDateTime::currentDateTime()),
                        "creating a job group");
    {
        AsyncLock::Guard guard = co_await core->queueLock.lock();
        QStringList folders;
        appendUnique(folders, paths);
        if (auto known = core->jobPaths.find(jobId); known != core->jobPaths.end()) {
            // Followed already: the folders are added, and other jobs keep theirs.
            appendUnique(known.value(), folders);
        } else {
            // A new job that names a folder takes it over.
            for (auto it = core->jobPaths.begin(); it != core->jobPaths.end(); ++it)
                for (const QString& folder : folders) it.value().removeAll(folder);
            core->jobPaths.insert(jobId, folders);
            if (options.onJobFinished) core->onFinishedCallbacks.insert(jobId, std::move(options.onJobFinished));
        }
    }
    if (ref) ref->read(coreStatsProvider)->addJob(jobId);
    {
        AsyncLock::Guard guard = co_await core->queueLock.lock();
        core->jobQueue.push_back(jobId);
        core->queuedReadDue.insert(jobId, std::chrono::steady_clock::now() + currentTimings().queuedStatusInterval);
    }
    if (!self) co_return;
    co_await _startFetchJobStatus();
    // Following starts at once rather than at the timer's next tick.
    if (self) task::startDetached(_processJobQueue(), "the job queue");
}

QCoro::Task<void> JobStatusNotifier::_startFetchJobStatus() {
    QPointer<JobStatusNotifier> self(this);
    std::shared_ptr<Core> core = core_;
    AsyncLock::Guard guard = co_await core->timerLock.lock();
    if (!self || core->disposed || core->queueTimer) co_return;
    auto* timer = new QTimer(this);
    timer->setInterval(currentTimings().queueInterval);
    // The timer stops once no job is queued or followed (an idle program does not wake); the next hand-over
    // starts it again.
    connect(timer, &QTimer::timeout, this, [this] {
        if (core_->jobQueue.empty() && core_->activeJobCount == 0) {
            _stopFetchJobStatus();
        } else {
            task::startDetached(_processJobQueue(), "the job queue");
            task::startDetached(_readQueuedJobEnds(), "reading the ends of queued jobs");
        }
    });
    core->queueTimer = timer;
    timer->start();
}

void JobStatusNotifier::_stopFetchJobStatus() {
    // Synchronous on purpose: it also runs from the destructor. Nobody holds the timer lock across a wait.
    if (QTimer* timer = core_->queueTimer) {
        timer->stop();
        timer->deleteLater();
    }
    core_->queueTimer = nullptr;
}

QCoro::Task<void> JobStatusNotifier::_processJobQueue() {
    QPointer<JobStatusNotifier> self(this);
    std::shared_ptr<Core> core = core_;
    while (true) {
        qint64 jobId = 0;
        {
            AsyncLock::Guard guard = co_await core->queueLock.lock();
            if (!self || core->disposed) co_return;
            if (core->activeJobCount >= kMaxActiveJobs || core->jobQueue.empty()) co_return;
            jobId = core->jobQueue.front();
            core->jobQueue.pop_front();
            core->activeJobCount += 1;
        }
        task::startDetached(_followThenContinue(jobId), "following an engine job");
    }
}

QCoro::Task<void> JobStatusNotifier::_readQueuedJobEnds() {
    QPointer<JobStatusNotifier> self(this);
    std::shared_ptr<Core> core = core_;
    if (core->readingQueuedEnds) co_return;
    core->readingQueuedEnds = true;
    std::vector<qint64> waiting;
    {
        AsyncLock::Guard guard = co_await core->queueLock.lock();
        const auto now = std::chrono::steady_clock::now();
        for (qint64 jobId : core->jobQueue) {
            auto due = core->queuedReadDue.find(jobId);
            if (core->endedWhileQueued.contains(jobId) || (due != core->queuedReadDue.end() && due.value() > now))
                continue;
            core->queuedReadDue.insert(jobId, now + currentTimings().queuedStatusInterval);
            waiting.push_back(jobId);
        }
    }
    for (qint64 jobId : waiting) {
        if (!self || core->disposed) break;
        const JobStatus status = co_await API::getJobStatus(jobId);
        // Only an answer of the engine counts: a poll that failed reads as unfinished, or as ended with the
        // request's status code, and leaves the job to be read again. A job the engine has forgotten ends as
        // its records tell (or with its outcome lost).
        if (!status.finished.value_or(false) || (status.source == JobStatus::Source::engine && !status.endTime)) continue;
        AsyncLock::Guard guard = co_await core->queueLock.lock();
        if (std::find(core->jobQueue.begin(), core->jobQueue.end(), jobId) != core->jobQueue.end())
            core->endedWhileQueued.insert(jobId, status);
    }
    core->readingQueuedEnds = false;
}

QCoro::Task<void> JobStatusNotifier::_followThenContinue(qint64 jobId) {
    QPointer<JobStatusNotifier> self(this);
    std::shared_ptr<Core> core = core_;
    co_await _fetchJobStatus(jobId);
    {
        AsyncLock::Guard guard = co_await core->queueLock.lock();
        core->activeJobCount -= 1;
    }
    if (self) co_await _processJobQueue();
}

QCoro::Task<void> JobStatusNotifier::_fetchJobStatus(qint64 jobId) {
    QPointer<JobStatusNotifier> self(this);
    std::shared_ptr<Core> core = core_;
    QPointer<StateScope> ref = _ref;
    try {
        auto lastPoll = std::chrono::steady_clock::now();
        auto lastAnswer = lastPoll;
        const JobGroupInfoRef group = co_await jobGroupManager().getJobGroupInfo(followedGroupName(jobId));
        const Timings t = currentTimings();
        const bool quick = isFolderChange(group);
        const std::chrono::milliseconds interval = pollsFast(group) || quick ? t.fastPoll : t.slowPoll;
        if (quick) lastPoll -= t.statusInterval;
        while (true) {
            if (!self || !ref || core->disposed) co_return;
            if (!core->jobPaths.contains(jobId)) co_return;
            bool failed = false;
            QString error;
            try {
                if (asksForTransferred(group))
                    task::startDetached(ref->read(coreTransferredProvider)->coreTransferred(jobId),
                                        "fetching transferred files");
                // The end of a job that ended while it waited in the queue was read then.
                std::optional<JobStatus> readWhileQueued;
                if (auto known = core->endedWhileQueued.find(jobId); known != core->endedWhileQueued.end()) {
                    readWhileQueued = known.value();
                    core->endedWhileQueued.erase(known);
                }
                // How the job ended, when it did; the end sequence runs once the status is out of scope.
                bool ended = false;
                bool engineGone = false;
                bool unansweredEnd = false;
                if (readWhileQueued || quick || std::chrono::steady_clock::now() - lastPoll >= t.statusInterval) {
                    // Not a conditional expression around co_await: GCC 12 destroys its result twice.
                    JobStatus status;
                    if (readWhileQueued) status = std::move(*readWhileQueued);
                    else status = co_await API::getJobStatus(jobId);
                    if (!self || !ref || core->disposed) co_return;
                    // A poll without an answer comes back unfinished with the transport's error; an engine
                    // that answers reports no error while the job runs.
                    const bool unanswered = !status.finished.value_or(false) && !status.error.value_or(QString()).isEmpty();
                    bool gone = false;
                    if (unanswered) gone = co_await API::isEngineGone();
                    if (!self || !ref || core->disposed) co_return;
                    const auto now = std::chrono::steady_clock::now();
                    if (status.finished.value_or(false)) {
                        ended = true;
                        if (group && !status.success.value_or(false))
                            group->failure = status.error.value_or(QString());
                        if (group) group->outcomeLost = status.source == JobStatus::Source::lost;
                    } else if (gone) {
                        // Nothing listens where the engine was: it ended (killed, crashed or stopped), and its
                        // jobs with it. The job failed; what the group last read of it stays.
                        ended = engineGone = true;
                        dprint::appLogWarning(QStringLiteral("Job %1: nothing listens at the engine's address (%2); "
                                                             "the job ended with the engine")
                                                  .arg(jobId)
                                                  .arg(status.error.value_or(QString())));
                        if (group) group->failure = AppLocalizations::of(nullptr).jobEngineStopped();
                    } else if (!unanswered) {
                        lastAnswer = now;
                    } else if (now - lastAnswer >= t.unansweredLimit) {
                        ended = true;
                        const int minutes = int(std::max<qint64>(
                            1, std::chrono::duration_cast<std::chrono::minutes>(t.unansweredLimit).count()));
                        dprint::appLogWarning(QStringLiteral("Job %1: the engine did not answer its status polls for %2 ms; "
                                                             "the job is no longer followed")
                                                  .arg(jobId)
                                                  .arg(qint64(t.unansweredLimit.count())));
                        // The job may well go on, or have ended well: how it ended is not known, and is read
                        // again once the engine answers.
                        unansweredEnd = true;
                        if (group) {
                            group->failure = AppLocalizations::of(nullptr).jobOutcomeNotAnswered(minutes);
                            group->outcomeLost = true;
                            group->outcomeReadAgain = std::make_shared<Completion<bool>>();
                        }
                    }
                    if (!ended) {
                        task::startDetached(ref->read(coreStatsProvider)->coreStat(jobId), "fetching job statistics");
                        lastPoll = std::chrono::steady_clock::now();
                        core->errorCount = 0;
                    }
                }
                if (ended) {
                    // An engine that does not answer is not asked for the job's last records now.
                    co_await _endSequence(jobId, group, engineGone || unansweredEnd);
                    if (unansweredEnd && group && self) task::startDetached(_readAgainWhenAnswered(jobId, group), "reading a job again");
                    co_return;
                }
                co_await QCoro::sleepFor(interval);
            } catch (const std::exception& e) {
                failed = true;
                error = QString::fromUtf8(e.what());
            } catch (...) {
                failed = true;
                error = QStringLiteral("unknown error");
            }
            if (!failed) continue;
            core->errorCount += 1;
            dprint::appLog(QStringLiteral("debug"), QStringLiteral("Error fetching job status for job %1: %2 (Error count: %3)")
                                                        .arg(jobId)
                                                        .arg(error)
                                                        .arg(core->errorCount));
            if (core->errorCount >= kMaxErrors) {
                // No longer followed: its row must not read as running.
                if (group && !group->finished) {
                    group->finished = true;
                    group->failure = error;
                }
                co_await _removeJobStatusFetch(core, jobId);
                if (self && ref) task::startDetached(ref->read(coreStatsProvider)->removeJob(jobId), "dropping job statistics");
                co_return;
            }
        }
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("Critical error while monitoring job %1: %2").arg(jobId).arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> JobStatusNotifier::_endSequence(qint64 jobId, JobGroupInfoRef group, bool engineGone) {
    QPointer<JobStatusNotifier> self(this);
    std::shared_ptr<Core> core = core_;
    QPointer<StateScope> ref = _ref;
    if (group) group->finished = true;
    if (ref && !engineGone) co_await ref->read(coreStatsProvider)->coreStat(jobId);
    // A job that failed lists every file it had under way: the engine's own records where it still gives
    // them, else what was last read of each file, as failed (an engine that died mid-copy leaves them
    // part-written); the end callback and the stored group see the same counts.
    if (group && group->failure) {
        if (ref && !engineGone && asksForTransferred(group)) co_await ref->read(coreTransferredProvider)->coreTransferred(jobId);
        group->endFilesInFlight(engineGone);
    }
    {
        AsyncLock::Guard guard = co_await core->queueLock.lock();
        if (auto it = core->onFinishedCallbacks.find(jobId); it != core->onFinishedCallbacks.end()) {
            const OnJobFinished callback = it.value();
            core->onFinishedCallbacks.erase(it);
            co_await callback(group);
        }
        if (self) {
            const QStringList folders = core->jobPaths.value(jobId);
            if (!folders.isEmpty()) _publishLater(folders);
        }
    }
    co_await _removeJobStatusFetch(core, jobId);
    if (!self || !ref) co_return;
    task::startDetached(ref->read(coreStatsProvider)->removeJob(jobId), "removing job statistics");
    task::startDetached(ref->read(coreTransferredProvider)->coreTransferred(jobId, {.saveToDatabase = true, .askEngine = !engineGone}),
                        "storing a finished job group");
}

QCoro::Task<void> JobStatusNotifier::_readAgainWhenAnswered(qint64 jobId, JobGroupInfoRef group) {
    QPointer<JobStatusNotifier> self(this);
    std::shared_ptr<Core> core = core_;
    QPointer<StateScope> ref = _ref;
    const std::shared_ptr<Completion<bool>> readAgain = group->outcomeReadAgain;
    const Timings t = currentTimings();
    const auto until = std::chrono::steady_clock::now() + t.readAgainLimit;
    bool read = false;
    while (self && ref && !core->disposed && std::chrono::steady_clock::now() < until) {
        co_await QCoro::sleepFor(t.readAgainInterval);
        if (!self || !ref || core->disposed) break;
        const JobStatus status = co_await API::getJobStatus(jobId);
        // Still without an answer, still running, or a reply that is no status of the job: asked again later.
        if (!status.finished.value_or(false) || (status.source == JobStatus::Source::engine && !status.endTime)) continue;
        if (!self || !ref) break;
        const bool succeeded = status.success.value_or(false);
        group->outcomeLost = status.source == JobStatus::Source::lost;
        if (succeeded) group->failure.reset();
        else group->failure = status.error.value_or(QString());
        // The job's statistics group outlives the job: its last counts.
        const StatsItem stats = co_await API::coreStatsJob(jobId);
        if (stats.bytes) group->updateStats(stats);
        if (group->failure && !group->outcomeLost && asksForTransferred(group)) {
            if (ref) co_await ref->read(coreTransferredProvider)->coreTransferred(jobId);
            group->endFilesInFlight(false);
        }
        dprint::appLogInfo(QStringLiteral("Job %1 was no longer followed; the engine answers again: %2")
                               .arg(jobId)
                               .arg(group->outcomeLost ? QStringLiteral("how it ended is still not known")
                                    : succeeded        ? QStringLiteral("it succeeded")
                                                       : QStringLiteral("it failed: ") + group->failure.value_or(QString())));
        if (ref) co_await ref->read(coreTransferredProvider)->coreTransferred(jobId, {.saveToDatabase = true});
        read = true;
        break;
    }
    if (readAgain) readAgain->complete(read);
}

QCoro::Task<void> JobStatusNotifier::_removeJobStatusFetch(std::shared_ptr<Core> core, qint64 jobId) {
    AsyncLock::Guard guard = co_await core->queueLock.lock();
    core->jobPaths.remove(jobId);
    core->onFinishedCallbacks.remove(jobId);
    core->endedWhileQueued.remove(jobId);
    core->queuedReadDue.remove(jobId);
}

std::function<bool(const QString&)>& JobStatusNotifier::folderShown() {
    static std::function<bool(const QString&)> shown;
    return shown;
}

void JobStatusNotifier::_publishLater(QStringList folders) {
    QPointer<JobStatusNotifier> self(this);
    ++publicationsWaiting_;
    QTimer::singleShot(currentTimings().publishDelay, this, [self, folders] {
        if (self) --self->publicationsWaiting_;
        for (const QString& folder : folders) {
            if (!self) return;
            const JobStatusItem item{folder};
            if (self->state().contains(item) || (folderShown() && !folderShown()(folder))) continue;
            QList<JobStatusItem> next = self->state();
            next.append(item);
            self->setState(std::move(next));
        }
    });
}

void JobStatusNotifier::removePathAfterDelay(const QString& path) {
    QTimer::singleShot(currentTimings().removePathDelay, this, [this, path] { _removePath(path); });
}

void JobStatusNotifier::removePathsNotShown(const std::function<bool(const QString&)>& shown) {
    QList<JobStatusItem> next;
    for (const JobStatusItem& item : state())
        if (shown(item.path)) next.append(item);
    if (next.size() != state().size()) setState(std::move(next));
}

void JobStatusNotifier::clearPaths() {
    if (!state().isEmpty()) setState({});
}

void JobStatusNotifier::_removePath(const QString& path) {
    QList<JobStatusItem> next;
    for (const JobStatusItem& item : state())
        if (item.path != path) next.append(item);
    if (next.size() != state().size()) setState(std::move(next));
}
