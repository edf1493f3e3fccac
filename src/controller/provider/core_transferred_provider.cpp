/*
 * Holds the list of job groups that the transfer view shows and keeps it in step with the
 * database. Stored groups are loaded once at construction and merged into whatever the list holds
 * by then; finished jobs enter through coreTransferred or addFinishedGroup, which also store them
 * and start a retry when the store fails. The groups are shared objects, so a change inside one is
 * followed by setting the same list again. Coroutines may outlive the notifier: they hold their
 * own reference to the shared core with its lock, and test a QPointer before touching the state.
 */
#include "controller/provider/core_transferred_provider.h"

#include <QCoroTimer>
#include <QPointer>
#include <algorithm>
#include <exception>

#include "base/error_text.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/usage_data_collector.h"
#include "db/db_job_group_info.h"
#include "model/global.h"
#include "model/job_group_manager.h"
#include "util/dprint.h"

namespace {
// The key that ties a job to its group in the manager, the list and the database: job 12 gives
// "job/12".
QString groupName(qint64 jobId) { return QStringLiteral("job/%1").arg(jobId); }

// A time text of the engine or of the database, written again as ISO-8601; none when it does not parse.
std::optional<QString> isoAgain(const std::optional<QString>& text) {
    // A time with whole seconds comes back with ".000" milliseconds, so stored texts share one
    // form.
    if (!text) return std::nullopt;
    const QDateTime t = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t.toString(Qt::ISODateWithMs);
}

// "job/<integer>": the form of the groups that the transfer list shows.
bool isJobGroupName(const QString& name) {
    // "job/12" passes; "job/12/3" has three parts and "job/x" has no integer, so both fail.
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.size() != 2) return false;
    bool ok = false;
    parts[1].toLongLong(&ok);
    return ok;
}

void sortNewestFirst(QList<JobGroupInfoRef>& groups) {
    // The stable sort leaves groups with the same start time in their previous order.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const JobGroupInfoRef& a, const JobGroupInfoRef& b) { return a->startTime > b->startTime; });
}

// Differs from the plain conversion in two points: a missing "checked" is stored as false, and a
// time that does not parse is left unset.
DbTransferredItem storedItem(const TransferredItem& t) {
    DbTransferredItem item = DbTransferredItem::fromTransferredItem(t, std::nullopt);
    item.checked.set(t.checked.value_or(false));
    const std::optional<QString> started = isoAgain(t.started_at);
    const std::optional<QString> completed = isoAgain(t.completed_at);
    if (started) item.started_at.set(started);
    else item.started_at.unset();
    if (completed) item.completed_at.set(completed);
    else item.completed_at.unset();
    return item;
}

// The way back from storedItem; the group text comes from original_group_field, and times that do
// not parse become absent.
TransferredItem liveItem(const DbTransferredItem& d) {
    TransferredItem t;
    t.error = d.error.value();
    t.name = d.name.value();
    t.size = d.size.value();
    t.bytes = d.bytes.value();
    t.checked = d.checked.value();
    t.started_at = isoAgain(d.started_at.value());
    t.completed_at = isoAgain(d.completed_at.value());
    t.group = d.original_group_field.value();
    return t;
}
}  // namespace

CoreTransferredNotifier::CoreTransferredNotifier(QObject* parent)
    : Notifier<QList<JobGroupInfoRef>>({}, parent), core_(std::make_shared<Core>()) {
    // The load begins here, after core_ exists, because the coroutine copies that pointer right at
    // its start.
    task::startDetached(_loadCompletedJobsFromDatabase(), "loading the stored job groups");
}

QCoro::Task<void> CoreTransferredNotifier::coreTransferred(qint64 jobId, Options options) {
    QPointer<CoreTransferredNotifier> self(this);
    // This copy keeps the lock alive if the notifier is destroyed during a wait; the guard can
    // then still release it.
    std::shared_ptr<Core> core = core_;
    try {
        QList<TransferredItem> items;
        // Without askEngine the group is published with the items it already holds.
        if (options.askEngine) items = co_await API::fetchTransferredJob(jobId);
        const JobGroupInfoRef group = co_await jobGroupManager().getJobGroupInfo(groupName(jobId));
        if (!group) {
            dprint::appLogDebug(QStringLiteral("JobGroupInfo not found for jobId: %1").arg(jobId));
            co_return;
        }
        for (const TransferredItem& item : items) {
            // The engine lists the files it only compared ("checked") beside those it sent; a check that
            // went well transferred nothing.
            if (item.checked.value_or(false) && item.error.value_or(QString()).isEmpty()) continue;
            // The map is keyed by name, so an item without one is left out.
            if (item.name) group->transferred.insert(*item.name, item);
        }
        {
            // The state is read only once the lock is held, so changes made during the wait are
            // not overwritten.
            AsyncLock::Guard guard = co_await core->lock.lock();
            if (!self) co_return;
            QList<JobGroupInfoRef> next = state();
            bool replaced = false;
            for (JobGroupInfoRef& entry : next) {
                if (entry->jobGroupIdString != group->jobGroupIdString) continue;
                // The list may hold another object for the same group, for example one loaded from
                // the database; its expanded state is carried over so that the row does not fold
                // or unfold by itself.
                if (entry != group) group->isExpanded = entry->isExpanded;
                entry = group;
                replaced = true;
            }
            if (!replaced) next.prepend(group);
            setState(std::move(next));
        }
        // The group is already in the published list here, so a slow or failing store does not
        // hold it back.
        if (options.saveToDatabase) {
            // A group that the database does not take now is shown as not recorded, and stored once it can be.
            const bool stored = co_await _saveTransferredJobToDb(group);
            if (!stored) {
                group->recordPending = true;
                AsyncLock::Guard guard = co_await core->lock.lock();
                // The list itself is unchanged; it is set again because recordPending changed
                // inside a group that it shares.
                if (self) setState(state());
            } else if (group->recordPending) {
                // Stored now, over an earlier attempt that is still retried.
                group->recordPending = false;
                AsyncLock::Guard guard = co_await core->lock.lock();
                if (self) setState(state());
            }
            // A holder gone meanwhile (its window closed) stores nothing again, as its retries would stop.
            if (!stored && self) task::startDetached(_storeUntilTaken(group), "storing a finished job group again");
            // The counts go out whether or not the group could be stored, and nothing waits for
            // them.
            task::startDetached(UsageDataCollector::instance().logFileExtensionStats(
                                    QStringLiteral("sync_ext_stat"), collectFileExtensionOccurrences(*group)),
                                "sending the file extension counts");
        }
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("Error fetch transferred by job %1: %2").arg(jobId).arg(errorText(e)));
    }
}

namespace {
// Five seconds between attempts by default. _storeUntilTaken reads the value before each wait, so
// a change applies from the next round on.
std::chrono::milliseconds& storeRetryValue() {
    static std::chrono::milliseconds value{5000};
    return value;
}
}  // namespace

std::chrono::milliseconds CoreTransferredNotifier::storeRetry() { return storeRetryValue(); }
void CoreTransferredNotifier::setStoreRetryForTests(std::chrono::milliseconds retry) { storeRetryValue() = retry; }

// Reports failure as false instead of throwing, which leaves the decision to retry with the
// caller. The group is taken by value, so it stays alive across the wait.
QCoro::Task<bool> CoreTransferredNotifier::_saveTransferredJobToDb(JobGroupInfoRef group) {
    try {
        DbJobGroupInfo record = DbJobGroupInfo::fromJobGroupInfo(*group);
        // The record gets the session id of the running process, whatever the group itself holds.
        record.sessionId.set(Global::sessionId());
        QList<DbTransferredItem> items;
        for (const TransferredItem& t : group->transferred) items << storedItem(t);
        co_await DbJobGroupInfo::storeWithItems(std::move(record), std::move(items));
        co_return true;
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("The finished job group %1 is not stored yet: %2")
                                .arg(group->jobGroupIdString, errorText(e)));
    }
    co_return false;
}

// Repeats until the store succeeds or the notifier is gone. It waits first, because the caller has
// just failed to store the group. The notifier is checked after each sleep, so an attempt that has
// begun still runs to its end.
QCoro::Task<void> CoreTransferredNotifier::_storeUntilTaken(JobGroupInfoRef group) {
    QPointer<CoreTransferredNotifier> self(this);
    std::shared_ptr<Core> core = core_;
    while (true) {
        co_await QCoro::sleepFor(storeRetryValue());
        if (!self) co_return;
        if (co_await _saveTransferredJobToDb(group)) break;
    }
    // The group is shared, so its flag is cleared even if the notifier is gone; only the
    // publishing below needs it.
    group->recordPending = false;
    dprint::appLogInfo(QStringLiteral("The finished job group %1 is stored now").arg(group->jobGroupIdString));
    AsyncLock::Guard guard = co_await core->lock.lock();
    if (self) setState(state());
}

QMap<QString, int> CoreTransferredNotifier::collectFileExtensionOccurrences(const JobGroupInfo& group) {
    QMap<QString, int> counts;
    for (const TransferredItem& t : group.transferred) {
        if (!t.name || t.name->isEmpty()) continue;
        const QString& name = *t.name;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // "archive.tar.gz" counts under "gz" and "A.TXT" under "txt"; "README" and "file." have
        // nothing after a dot and count under "(no ext)".
        if (dot < 0 || dot == name.size() - 1) counts[QStringLiteral("(no ext)")] += 1;
        else counts[name.mid(dot + 1).toLower()] += 1;
    }
    return counts;
}

QCoro::Task<void> CoreTransferredNotifier::_loadCompletedJobsFromDatabase() {
    QPointer<CoreTransferredNotifier> self(this);
    std::shared_ptr<Core> core = core_;
    if (core->isLoading || core->isLoaded) co_return;
    // Set before the first wait, so a second call made meanwhile returns at the check above.
    core->isLoading = true;
    try {
        const QList<DbJobGroupInfo> stored = co_await DbJobGroupInfo::getAll();
        QList<JobGroupInfoRef> loaded;
        for (const DbJobGroupInfo& row : stored) {
            // A row without a stored visibility counts as hidden.
            if (!row.visible.valueOr(false)) continue;
            // A missing start time becomes the epoch, which sorts the group behind those with
            // later times.
            const QDateTime start =
                row.startTimeAsDateTime().value_or(QDateTime::fromSecsSinceEpoch(0, Qt::UTC).toLocalTime());
            auto group = std::make_shared<JobGroupInfo>(
                row.srcRemote.valueOr(QString()), row.srcPath.valueOr(QString()), row.dstRemote.valueOr(QString()),
                row.dstPath.valueOr(QString()), row.jobGroupIdString.valueOr(QString()),
                row.jobGroupTypeEnum().value_or(JobGroupType::none), start, true,
                JobGroupInfo::Initial{.totalBytes = row.totalBytes.valueOr(0),
                                      .transferTime = row.transferTime.valueOr(0.0),
                                      .errors = row.errors.valueOr(0)});
            group->bytes = row.bytes.valueOr(0);
            group->totalTransfers = row.totalTransfers.valueOr(0);
            group->transfers = row.transfers.valueOr(0);
            // A stored group is shown as ended: no speed, finished and folded, whatever it was
            // when it was stored.
            group->speed = 0.0;
            group->finished = true;
            group->isExpanded = false;
            group->sessionId = row.sessionId.valueOr(QString());
            row.restoreOutcome(*group);
            const QList<DbTransferredItem> files = co_await row.getTransferredItems();
            for (const DbTransferredItem& d : files) {
                const TransferredItem t = liveItem(d);
                group->transferred.insert(t.name.value_or(QString()), t);
            }
            co_await jobGroupManager().addJobGroupInfo(group);
            // The manager gets each visible group, but only those with a job number go into the
            // list, since its methods look groups up by that number.
            if (isJobGroupName(group->jobGroupIdString)) {
                loaded << group;
            } else {
                dprint::appLog(QStringLiteral("debug"),
                               QStringLiteral("Could not parse jobId from jobGroupIdString: %1 for DB id %2")
                                   .arg(group->jobGroupIdString)
                                   .arg(row.id.valueOr(-1)));
            }
        }
        sortNewestFirst(loaded);
        AsyncLock::Guard guard = co_await core->lock.lock();
        if (self) {
            // Taken after all the loading, so it includes groups that finished in the meantime.
            QList<JobGroupInfoRef> next = state();
            bool added = false;
            for (const JobGroupInfoRef& group : loaded) {
                const bool present = std::any_of(next.begin(), next.end(), [&](const JobGroupInfoRef& g) {
                    return g->jobGroupIdString == group->jobGroupIdString;
                });
                // The entry already listed wins over the stored copy, as it is the one in use by
                // this run.
                if (present) continue;
                next << group;
                added = true;
            }
            if (added) {
                // Stored groups were appended at the end, so the merged list is put in order
                // again.
                sortNewestFirst(next);
                setState(std::move(next));
            }
        }
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("Error loading the stored job groups: ") + errorText(e));
    }
    // Also reached after an exception: a failed load counts as done and is not repeated by this
    // notifier.
    core->isLoaded = true;
    core->isLoading = false;
}

// Takes a group that is already complete and asks the engine for nothing. The group must not be
// null and should not be listed yet, because it is put in front without a search for the same id.
QCoro::Task<void> CoreTransferredNotifier::addFinishedGroup(JobGroupInfoRef group) {
    QPointer<CoreTransferredNotifier> self(this);
    std::shared_ptr<Core> core = core_;
    group->finished = true;
    group->sessionId = Global::sessionId();
    co_await jobGroupManager().addJobGroupInfo(group);
    // The first store attempt ends before the group is listed, so it appears with the right
    // pending flag from the start.
    group->recordPending = !co_await _saveTransferredJobToDb(group);
    if (group->recordPending && self) task::startDetached(_storeUntilTaken(group), "storing a finished job group again");
    AsyncLock::Guard guard = co_await core->lock.lock();
    if (!self) co_return;
    QList<JobGroupInfoRef> next = state();
    next.prepend(group);
    setState(std::move(next));
}

QCoro::Task<void> CoreTransferredNotifier::removeTransferredItem(qint64 jobId) {
    QPointer<CoreTransferredNotifier> self(this);
    const JobGroupInfoRef group = co_await jobGroupManager().getJobGroupInfo(groupName(jobId));
    if (!group) {
        dprint::appLogDebug(QStringLiteral("JobGroupInfo not found for jobId: %1").arg(jobId));
        co_return;
    }
    // Both removals run detached, so the entry leaves the list without waiting for the database or
    // the manager. The local reference keeps the group alive meanwhile.
    task::startDetached(DbJobGroupInfo::deleteByJobGroupIdString(group->jobGroupIdString, group->sessionId),
                        "deleting a stored job group");
    task::startDetached(jobGroupManager().removeJobGroupInfo(group->jobGroupIdString), "removing a job group");
    if (!self) co_return;
    // Nothing suspends between reading the state and setting it, so no entry added by another
    // coroutine is lost.
    QList<JobGroupInfoRef> next;
    for (const JobGroupInfoRef& entry : state())
        if (entry->jobGroupIdString != group->jobGroupIdString) next << entry;
    setState(std::move(next));
}

// Counts items with a non-empty error text in the listed group; a job that is not listed gives 0,
// the same as one without errors.
int CoreTransferredNotifier::countErrorsForJob(qint64 jobId) const {
    const QString name = groupName(jobId);
    for (const JobGroupInfoRef& group : state()) {
        if (group->jobGroupIdString != name) continue;
        return int(std::count_if(group->transferred.cbegin(), group->transferred.cend(),
                                 [](const TransferredItem& t) { return t.error && !t.error->isEmpty(); }));
    }
    return 0;
}

// Flips the flag inside the shared group and then sets the same list again, so that the change is
// published. For an unknown job nothing flips.
void CoreTransferredNotifier::toggleExpand(qint64 jobId) {
    const QString name = groupName(jobId);
    for (const JobGroupInfoRef& group : state())
        if (group->jobGroupIdString == name) group->isExpanded = !group->isExpanded;
    setState(state());
}
