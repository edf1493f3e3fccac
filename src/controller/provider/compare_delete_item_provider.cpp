/*
 * Starts deletions as engine jobs, polls them with one shared timer and publishes each outcome for
 * the row and owner that asked. addTransferItem puts a started job on the followed list, tick
 * moves ended jobs from there into completedIndices, and clearIndex or forgetOwner takes them out
 * again. Coroutines suspend between these steps, so the list may change under them; after each
 * wait they first check that the notifier still exists. Polling runs while jobs are followed and
 * ends with the last one.
 */
#include "controller/provider/compare_delete_item_provider.h"

#include "base/task.h"
#include "controller/api.h"
#include "controller/file_operation.h"

CompareDeleteItemNotifier::CompareDeleteItemNotifier(QObject* parent) : Notifier<CompareDeleteItemState>({}, parent) {}

QCoro::Task<void> CompareDeleteItemNotifier::addTransferItem(StateScope* stateRef, QList<FileItemRef> files,
                                                             quint64 index, bool isLeftSide, quint64 owner) {
    QPointer<CompareDeleteItemNotifier> self(this);
    CompareDeleteItemState next = state();
    next.isLoading = true;
    next.isLeftSide = isLeftSide;
    setState(next);
    // Counted before the wait, so that forgetOwner can tell that this owner still has a start in
    // flight.
    startsInFlight_[owner] += 1;
    const qint64 jobId = co_await FileOperation::deleteFileItems(stateRef, files);
    if (!self) co_return;
    // Read before the clean-up below, which may remove the mark. With two starts in flight for a
    // forgotten owner, the first to return lowers the count to 1 and leaves the mark for the
    // second, which lowers it to 0 and removes both.
    const bool forgotten = forgottenOwners_.contains(owner);
    if (--startsInFlight_[owner] <= 0) {
        startsInFlight_.remove(owner);
        forgottenOwners_.remove(owner);
    }
    if (forgotten) {
        // Its comparison went away while the deletion started.
        if (deleteItemList_.isEmpty()) stopPolling();
        co_return;
    }
    if (jobId <= 0) {
        // Never started: the row stays and says so.
        CompareDeleteItemState failed = state();
        failed.completedIndices.append(
            CompletedDeletion{index, isLeftSide, owner, QStringLiteral("the deletion could not be started")});
        // Other followed deletions keep the loading state on; tick turns it off when the last of
        // them ends.
        if (deleteItemList_.isEmpty()) failed.isLoading = false;
        setState(failed);
        co_return;
    }
    deleteItemList_.append(DeleteItemsInfo{jobId, index, isLeftSide, owner});
    startPolling();
}

void CompareDeleteItemNotifier::startPolling() {
    if (pollTimer_) return;
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(pollIntervalMs);
    connect(pollTimer_, &QTimer::timeout, this, [this] {
        if (ticking_) return;  // one tick at a time: no ended job is noted twice
        task::startDetached(tick(), "following comparison deletions");
    });
    pollTimer_->start();
}

QCoro::Task<void> CompareDeleteItemNotifier::tick() {
    QPointer<CompareDeleteItemNotifier> self(this);
    if (deleteItemList_.isEmpty()) {
        stopPolling();
        co_return;
    }
    ticking_ = true;
    QList<CompletedDeletion> ended;
    // Iterates over a copy, because deletions can be added or forgotten while a status request is
    // awaited.
    const QList<DeleteItemsInfo> snapshot = deleteItemList_;
    for (const DeleteItemsInfo& info : snapshot) {
        const JobStatus status = co_await API::getJobStatus(info.jobId);
        if (!self) co_return;
        std::optional<QString> error;
        // An empty error text counts as no error.
        if (!status.error.value_or(QString()).isEmpty()) error = *status.error;
        if (!status.finished.value_or(false)) {
            // An unfinished status with an error is a poll without an answer. An engine that stops answering
            // (or has ended) leaves the deletion failed after a few polls, so that its row does not wait for good.
            if (!error) {
                // Any answer without an error starts the count again, so only polls in a row add
                // up.
                unansweredPolls_.remove(info.jobId);
                continue;
            }
            // With the limit of 3, the first and second unanswered polls leave the job listed; the
            // third falls through and ends it with that poll's error.
            if (++unansweredPolls_[info.jobId] < kUnansweredPollLimit) continue;
        }
        unansweredPolls_.remove(info.jobId);
        // A deletion whose comparison went away meanwhile is no longer listed.
        bool followed = false;
        // Searched again by job id, since positions may have shifted during the wait.
        for (qsizetype i = 0; i < deleteItemList_.size(); ++i)
            if (deleteItemList_[i].jobId == info.jobId) {
                deleteItemList_.removeAt(i);
                followed = true;
                break;
            }
        if (followed) ended.append(CompletedDeletion{info.index, info.isLeftSide, info.owner, error});
    }
    ticking_ = false;
    // All jobs that ended in this tick are published in one state change.
    if (!ended.isEmpty()) {
        CompareDeleteItemState next = state();
        next.completedIndices.append(ended);
        setState(next);
    }
    if (deleteItemList_.isEmpty()) stopPolling();
}

void CompareDeleteItemNotifier::stopPolling() {
    if (pollTimer_) {
        pollTimer_->stop();
        // tick can call this from within the timer's own timeout handler, so the timer must not be
        // deleted on the spot. Clearing the pointer lets startPolling make a new one.
        pollTimer_->deleteLater();
        pollTimer_ = nullptr;
    }
    if (state().isLoading) {
        CompareDeleteItemState next = state();
        next.isLoading = false;
        setState(next);
    }
}

void CompareDeleteItemNotifier::clearIndex(quint64 index, quint64 owner) {
    CompareDeleteItemState next = state();
    const qsizetype before = next.completedIndices.size();
    next.completedIndices.removeIf(
        [index, owner](const CompletedDeletion& d) { return d.index == index && d.owner == owner; });
    // Publishes only when a row was really removed, so listeners are not notified for nothing.
    if (next.completedIndices.size() != before) setState(next);
}

void CompareDeleteItemNotifier::forgetOwner(quint64 owner) {
    // Marked only while a start is in flight, because the return of that start is what removes the
    // mark.
    if (startsInFlight_.contains(owner)) forgottenOwners_.insert(owner);
    // Must run before the entries are removed: they are what links the owner to its job ids.
    for (const DeleteItemsInfo& d : deleteItemList_)
        if (d.owner == owner) unansweredPolls_.remove(d.jobId);
    deleteItemList_.removeIf([owner](const DeleteItemsInfo& d) { return d.owner == owner; });
    CompareDeleteItemState next = state();
    const qsizetype before = next.completedIndices.size();
    next.completedIndices.removeIf([owner](const CompletedDeletion& d) { return d.owner == owner; });
    if (next.completedIndices.size() != before) setState(next);
    if (deleteItemList_.isEmpty()) stopPolling();
}

const Provider<CompareDeleteItemNotifier> compareDeleteItemProvider{
    "compareDeleteItemProvider", [](StateScope&) { return std::make_unique<CompareDeleteItemNotifier>(); }};
