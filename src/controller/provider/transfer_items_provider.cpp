/*
 * Runs comparison copies through the engine, limits how many jobs are active at once, and
 * publishes progress, totals and speed as one state. Orders enter through addTransferItem, wait in
 * pendingQueue_, are started by _processQueue and then polled by a detached monitor; each ending
 * frees a slot and runs the queue again. Byte counts arrive on a second path, from the state
 * changes of coreStatsProvider. The engine calls suspend, so the coroutines hold a QPointer to
 * their own notifier, and generation_ and cancels_ tell a start that a clear or a cancel came in
 * between.
 */
#include "controller/provider/transfer_items_provider.h"

#include <QCoroTimer>
#include <QPointer>
#include <algorithm>

#include "base/task.h"
#include "controller/api.h"
#include "controller/file_operation.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "l10n/app_localizations.h"
#include "util/dprint.h"

namespace {
QString operationName(FileOperationType type) {
    switch (type) {
        case FileOperationType::copyToRight: return QStringLiteral("FileOperationType.copyToRight");
        case FileOperationType::copyToLeft: return QStringLiteral("FileOperationType.copyToLeft");
        case FileOperationType::deleteLeftSide: return QStringLiteral("FileOperationType.deleteLeftSide");
        case FileOperationType::deleteRightSide: return QStringLiteral("FileOperationType.deleteRightSide");
        case FileOperationType::none: return QStringLiteral("FileOperationType.none");
    }
    return {};
}
QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

// The name is taken from the left file, so a row without one prints an empty name.
QString TransferItem::toString() const {
    return QStringLiteral("TransferItem(jobid: %1, item: %2, index: %3, isCompleted: %4, receivedByte: %5, size: %6, "
                          "isSuccess: %7, operationType: %8)")
        .arg(jobid)
        .arg(item && item->leftItem ? item->leftItem->Name : QString())
        .arg(index)
        .arg(flag(isCompleted))
        .arg(receivedByte)
        .arg(size)
        .arg(flag(isSuccess), operationName(operationType));
}

void SpeedCalculator::start(QDateTime time) {
    startTime_ = time;
    lastTotalBytes_ = 0;
    byteSamples_.clear();
    timeSamples_.clear();
    currentSpeed_ = 0;
}

// Takes the running byte total, not an increment. Before start(), in the first kIgnoreMs, or less
// than a second after the last sample it leaves the speed as it was, so frequent publishing
// doesn't crowd the samples.
void SpeedCalculator::update(qint64 totalBytes, std::optional<QDateTime> now) {
    if (!startTime_) return;
    lastTotalBytes_ = totalBytes;
    const qint64 elapsed = startTime_->msecsTo(now.value_or(QDateTime::currentDateTime()));
    if (elapsed < kIgnoreMs) return;
    if (!timeSamples_.isEmpty() && elapsed - timeSamples_.last() < 1000) return;
    byteSamples_.append(totalBytes);
    timeSamples_.append(elapsed);
    // The newest sample is at distance 0 from itself, so this loop stops before the lists are
    // empty.
    while (timeSamples_.last() - timeSamples_.first() > kWindowMs) {
        byteSamples_.removeFirst();
        timeSamples_.removeFirst();
    }
    if (timeSamples_.size() < 2) return;
    const qint64 d = timeSamples_.last() - timeSamples_.first();
    // Bytes per second across the window: 1,000,000 bytes at 4000 ms and 5,000,000 at 6000 ms give
    // 4,000,000 / 2.0 = 2,000,000.
    const double rate = d < 1 ? 0.0 : double(byteSamples_.last() - byteSamples_.first()) / (double(d) / 1000.0);
    // Blends the new rate into the previous speed with weight kAlpha, which evens out jumps
    // between samples.
    currentSpeed_ = kAlpha * rate + (1 - kAlpha) * currentSpeed_;
}

TransferItemsNotifier::TransferItemsNotifier(StateScope* scope) : scope_(scope) {
    speed_.start(QDateTime::currentDateTime());
    CoreStatsNotifier* stats = scope->read(coreStatsProvider);
    connect(stats, &CoreStatsNotifier::stateChanged, this, [this] { _updateTransferItems(); });
}

// Recounts the sums from the whole list, so an order that changes state is not counted twice.
// totalCount is not touched here; addTransferItem raises it.
void TransferItemsNotifier::publishTotals(QList<TransferItem> items) {
    TransferItemsInfo next = state();
    next.items = std::move(items);
    next.totalCompleteCount = 0;
    next.totalErrorCount = 0;
    next.totalReceivedSize = 0;
    next.totalSize = 0;
    for (const TransferItem& t : next.items) {
        next.totalCompleteCount += t.isCompleted ? 1 : 0;
        // Goes by isSuccess alone, whether or not the order is completed.
        next.totalErrorCount += t.isSuccess ? 0 : 1;
        next.totalReceivedSize += t.receivedByte;
        next.totalSize += t.size;
    }
    speed_.update(next.totalReceivedSize);
    next.totalSpeed = speed_.currentSpeed();
    setState(std::move(next));
}

// The order is shown in the state before it is queued, so it is visible while it waits for a slot.
// The await ends once the queue has been worked through, not when the copy is done. The latest
// stateRef serves all later starts.
QCoro::Task<void> TransferItemsNotifier::addTransferItem(StateScope* stateRef, TransferItem item) {
    stateRef_ = stateRef;
    TransferItemsInfo next = state();
    next.items.append(item);
    next.totalCount += 1;
    next.totalSize += item.size;
    setState(std::move(next));
    pendingQueue_.push_back(std::move(item));
    co_await _processQueue();
}

QCoro::Task<void> TransferItemsNotifier::_processQueue() {
    QPointer<TransferItemsNotifier> self(this);
    // A job enters activeJobIds_ only after its start has returned, so two loops running at once
    // could both see the same free slot. The lock lets one run at a time.
    AsyncLock::Guard guard = co_await queueLock_.lock();
    while (self && activeJobIds_.size() < kMaxActiveJobs && !pendingQueue_.empty()) {
        TransferItem next = std::move(pendingQueue_.front());
        pendingQueue_.pop_front();
        co_await _startFileTransfer(std::move(next));
    }
    // The lock went with the notifier, so the guard must not release it.
    if (!self) guard.dismiss();
}

// Ends the orders of a job, or, with a jobId of 0, the order with that index that has no job yet.
// Completed orders are skipped, so the first result stands: a job reported finished after a cancel
// does not turn into a success.
void TransferItemsNotifier::finishOrders(qint64 jobId, std::optional<quint64> index, bool success,
                                         std::optional<QString> failure) {
    QList<TransferItem> items = state().items;
    bool changed = false;
    for (TransferItem& t : items) {
        const bool mine = jobId > 0 ? t.jobid == jobId : (index && t.jobid <= 0 && t.index == *index);
        if (!mine || t.isCompleted) continue;
        t.isCompleted = true;
        t.isSuccess = success;
        if (!success) t.failure = failure;
        // The last stats may fall short of the end, so the full size is filled in.
        if (success) t.receivedByte = t.size;
        changed = true;
    }
    if (changed) publishTotals(std::move(items));
}

QCoro::Task<void> TransferItemsNotifier::_startFileTransfer(TransferItem item) {
    if (activeJobIds_.size() >= kMaxActiveJobs) {
        // Back to the front, so the order keeps its turn.
        pendingQueue_.push_front(std::move(item));
        co_return;
    }
    const bool toRight = item.operationType == FileOperationType::copyToRight;
    const FileItemRef source = toRight ? item.item->leftItem : item.item->rightItem;
    const FileItemRef target = toRight ? item.item->rightItem : item.item->leftItem;
    QPointer<TransferItemsNotifier> self(this);
    // Both counters are copied before the engine call and compared after it.
    const quint64 generation = generation_;
    const quint64 cancels = cancels_;
    const QList<FileItemRef> sources{source};
    const FileOperation::SameNames sameNames =
        item.hashType ? FileOperation::SameNames::byHash : FileOperation::SameNames::engineDefault;
    const qint64 jobId = co_await FileOperation::copyFileItems(stateRef_, sources, target, sameNames);
    if (!self) co_return;
    if (cancels != cancels_ || generation != generation_) {
        // Cancelled (or cleared) while the engine was starting it: the job is stopped at once, and the order
        // ends as cancelled, never as copied.
        if (jobId > 0) co_await API::cancelJob(jobId);
        // After a clear the list may already hold new orders with the same index, so the order is
        // ended here only if the generation is unchanged.
        if (self && generation == generation_) finishOrders(0, item.index, false);
        co_return;
    }
    if (jobId <= 0) {
        // Never started: it ends as failed, so that the run can end.
        finishOrders(0, item.index, false);
        co_return;
    }
    activeJobIds_.insert(jobId);
    QList<TransferItem> items = state().items;
    for (TransferItem& t : items)
        if (t.item == item.item && !t.isCompleted) t.jobid = jobId;
    TransferItemsInfo next = state();
    next.items = std::move(items);
    setState(std::move(next));
    // Detached, so that the queue lock is not held for the length of the copy; the monitor needs
    // that lock itself when it runs the queue at the end.
    task::startDetached(_monitorTransferCompletion(jobId), "following a comparison copy");
}

// Polls one job until it finishes or three polls have failed. The count covers the whole job and a
// good poll does not reset it.
QCoro::Task<void> TransferItemsNotifier::_monitorTransferCompletion(qint64 jobId) {
    QPointer<TransferItemsNotifier> self(this);
    int errors = 0;
    while (true) {
        // co_await is not allowed inside a catch handler, so a failure is only recorded there and
        // dealt with after the try block.
        bool failed = false;
        QString errorText;
        try {
            co_await QCoro::sleepFor(pollInterval);
            if (!self) co_return;
            const JobStatus status = co_await API::getJobStatus(jobId);
            if (!self) co_return;
            if (status.finished.value_or(false)) {
                std::optional<QString> failure;
                if (!status.error.value_or(QString()).isEmpty()) failure = *status.error;
                else failure = co_await _confirmCopied(jobId);
                if (!self) co_return;
                finishOrders(jobId, std::nullopt, !failure.has_value(), failure);
                // The slot must be free before the queue runs, or the loop there would still count
                // this job.
                activeJobIds_.remove(jobId);
                co_await _processQueue();
                co_return;
            }
            // A status request that failed reads as unfinished with the failure as its error.
            if (!status.error.value_or(QString()).isEmpty()) {
                failed = true;
                errorText = *status.error;
            }
        } catch (const std::exception& e) {
            failed = true;
            errorText = QString::fromUtf8(e.what());
        }
        if (!failed) continue;
        if (!self) co_return;
        errors += 1;
        dprint::appLogDebug(QStringLiteral("Error fetching job status for job %1: %2 (Error count: %3)")
                                .arg(jobId)
                                .arg(errorText)
                                .arg(errors));
        if (errors >= 3) {
            // Dropped: the order ends as failed, so that the run can end.
            finishOrders(jobId, std::nullopt, false);
            activeJobIds_.remove(jobId);
            co_await _processQueue();
            co_return;
        }
    }
}

// Returns nothing when the copy counts as done, otherwise the message to show as the failure. The
// order is copied out because the list can change during the awaits.
QCoro::Task<std::optional<QString>> TransferItemsNotifier::_confirmCopied(qint64 jobId) {
    QPointer<TransferItemsNotifier> self(this);
    std::optional<TransferItem> order;
    for (const TransferItem& t : state().items)
        if (t.jobid == jobId && !t.isCompleted) order = t;
    if (!order || !order->item) co_return std::nullopt;
    const StatsItem stats = co_await API::coreStatsJob(jobId);
    if (stats.transfers.value_or(0) >= 1) co_return std::nullopt;
    // Nothing was transferred: the engine took the destination for a copy of the source (same size and time,
    // or same hash). The row reads equal only when both files, as the engine reads them now, are equal by the
    // comparison's own rule.
    if (!self) co_return std::nullopt;
    const bool toRight = order->operationType == FileOperationType::copyToRight;
    const FileItemRef source = toRight ? order->item->leftItem : order->item->rightItem;
    const FileItemRef target = toRight ? order->item->rightItem : order->item->leftItem;
    // "photos" and "a.jpg" give "photos/a.jpg"; an empty target path gives "a.jpg" without a
    // leading slash.
    const QString targetPath = target->Path.isEmpty() ? source->Name : target->Path + QLatin1Char('/') + source->Name;
    const FileItemRef from = co_await file_item_provider::statFile(source->Remote.value_or(QString()), source->Path, order->hashType);
    const FileItemRef to = co_await file_item_provider::statFile(target->Remote.value_or(QString()), targetPath, order->hashType);
    const auto hashOf = [&](const FileItemRef& e) {
        return e && e->Hashes && order->hashType ? e->Hashes->value(*order->hashType) : QString();
    };
    bool same = from && to && from->Size == to->Size;
    // Two missing hashes are both empty and would compare equal, so an empty one counts as
    // different. Without a hash type the sizes alone decide.
    if (same && order->hashType) same = !hashOf(from).isEmpty() && hashOf(from) == hashOf(to);
    if (same) co_return std::nullopt;
    dprint::appLogWarning(QStringLiteral("Copy job %1 transferred nothing and the two sides of \"%2\" still differ")
                              .arg(jobId)
                              .arg(source->Path));
    co_return AppLocalizations::of(nullptr).compareCopyNotTransferred();
}

void TransferItemsNotifier::_updateTransferItems() {
    const QList<JobStatsItemJobId>& stats = scope_->read(coreStatsProvider)->state();
    if (state().items.isEmpty()) return;
    QList<TransferItem> items = state().items;
    for (TransferItem& t : items) {
        if (t.isCompleted || t.jobid <= 0) continue;
        const auto it = std::find_if(stats.cbegin(), stats.cend(),
                                     [&](const JobStatsItemJobId& s) { return s.jobId == t.jobid; });
        if (it == stats.cend()) continue;
        // Counted up to the file's size, never backwards.
        const qint64 b = std::clamp<qint64>(it->stats.bytes.value_or(0), 0, t.size);
        t.receivedByte = std::max(t.receivedByte, b);
    }
    publishTotals(std::move(items));
}

QCoro::Task<void> TransferItemsNotifier::cancelTransferring() {
    QPointer<TransferItemsNotifier> self(this);
    // Raised before the first await, so a start under way sees the cancel as soon as the engine
    // answers.
    cancels_ += 1;
    const QList<TransferItem> snapshot = state().items;
    pendingQueue_.clear();
    for (const TransferItem& t : snapshot) {
        if (t.isCompleted || t.jobid <= 0) continue;  // an order never started has no job to stop
        co_await API::cancelJob(t.jobid);
        if (!self) co_return;
    }
    // Orders may have been queued during the awaits above, so the queue is emptied again. The list
    // is also read afresh below: those orders end as cancelled, and orders that completed
    // meanwhile keep their result.
    pendingQueue_.clear();
    activeJobIds_.clear();
    QList<TransferItem> items = state().items;
    for (TransferItem& t : items) {
        if (t.isCompleted) continue;
        t.isCompleted = true;
        t.isSuccess = false;
    }
    publishTotals(std::move(items));
}

// Resets the list, totals and speed without calling the engine. The new generation keeps a start
// under way from attaching its job to the emptied list, and monitors still polling find no order
// to end.
void TransferItemsNotifier::clearTransferItems() {
    generation_ += 1;
    pendingQueue_.clear();
    activeJobIds_.clear();
    speed_.start(QDateTime::currentDateTime());
    setState(TransferItemsInfo{});
}

// The notifier keeps the scope's address and reads through it at each stats change, so the scope
// has to outlive it.
const Provider<TransferItemsNotifier> transferItemsProvider{
    "transferItemsProvider", [](StateScope& scope) { return std::make_unique<TransferItemsNotifier>(&scope); }};
