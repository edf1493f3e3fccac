#pragma once
// The folder comparison's copy queue: every copy order is one engine copy job, at most four at a time, each
// followed by polling its status every 500 ms. An order succeeds only when its job transferred the file, or
// when the engine confirms that both sides hold the same (a copy that the engine skipped for a destination it
// took for the same, where the comparison saw a difference, fails with the reason). The bytes copied so far come from the per-job statistics of
// the job status holder; the totals and a smoothed speed are published for the comparison's transfer panel.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <deque>
#include <memory>
#include <optional>

#include "base/async_lock.h"
#include "base/notifier.h"
#include "base/state_scope.h"
#include "model/file_item.h"

// The comparison's file operations.
enum class FileOperationType { copyToRight, copyToLeft, deleteLeftSide, deleteRightSide, none };
// The phase of a comparison's copy run.
enum class TransferState { none, start, transferring, finish };

// One copy order's files: the source side holds the file, the other side the destination folder.
struct CompareTransferItem {
    FileItemRef leftItem;
    FileItemRef rightItem;
    FileOperationType type = FileOperationType::copyToRight;
};

struct TransferItem {
    qint64 jobid = 0;
    std::shared_ptr<CompareTransferItem> item;
    quint64 index = 0;  // the identity of the comparison row the order was made for
    bool isCompleted = false;
    bool isSuccess = true;
    qint64 receivedByte = 0;
    qint64 size = 0;
    FileOperationType operationType = FileOperationType::copyToRight;
    // The comparison's hash (none: sizes alone decided): the copy then takes a file of equal size and hash for
    // the same, and the two sides are confirmed by it.
    std::optional<QString> hashType;
    // Why an order that ended without success failed, when it is known.
    std::optional<QString> failure;

    bool operator==(const TransferItem&) const = default;
    QString toString() const;
};

struct TransferItemsInfo {
    QList<TransferItem> items;
    double totalSpeed = 0;
    qint64 totalCount = 0;
    qint64 totalCompleteCount = 0;
    qint64 totalSize = 0;
    qint64 totalReceivedSize = 0;
    qint64 totalErrorCount = 0;

    void clear() { *this = TransferItemsInfo{}; }
};

// A sliding-window rate with exponential smoothing: the first 3 s are ignored, at most one sample a second,
// a 10 s window, alpha 0.2.
class SpeedCalculator {
public:
    static constexpr qint64 kIgnoreMs = 3000;
    static constexpr qint64 kWindowMs = 10000;
    static constexpr double kAlpha = 0.2;

    void start(QDateTime time);
    // `now` is for tests; the current time otherwise.
    void update(qint64 totalBytes, std::optional<QDateTime> now = std::nullopt);
    double currentSpeed() const { return currentSpeed_; }

private:
    std::optional<QDateTime> startTime_;
    qint64 lastTotalBytes_ = 0;
    QList<qint64> byteSamples_, timeSamples_;
    double currentSpeed_ = 0;
};

class TransferItemsNotifier : public Notifier<TransferItemsInfo> {
    Q_OBJECT
public:
    static constexpr int kMaxActiveJobs = 4;

    explicit TransferItemsNotifier(StateScope* scope);

    // Queues the order and starts what the limit allows; `stateRef` is the scope the copies are started with.
    QCoro::Task<void> addTransferItem(StateScope* stateRef, TransferItem item);
    // Stops every started order that has not ended and ends every unfinished order as not successful.
    QCoro::Task<void> cancelTransferring();
    // Empties the queue and restarts the speed measurement.
    void clearTransferItems();

    // Folds the per-job statistics into the orders (the statistics holder calls it on every change).
    void _updateTransferItems();
    int activeJobCount() const { return int(activeJobIds_.size()); }
    // How long the follower waits before each status request (tests shorten it).
    std::chrono::milliseconds pollInterval{500};

private:
    QCoro::Task<void> _processQueue();
    QCoro::Task<void> _startFileTransfer(TransferItem item);
    QCoro::Task<void> _monitorTransferCompletion(qint64 jobId);
    // After a copy job that ended without error: none when it transferred its file, or when the engine, asked
    // again, finds both sides equal as the comparison judges them; else why the row still differs.
    QCoro::Task<std::optional<QString>> _confirmCopied(qint64 jobId);
    // Marks every order of `jobId` (by job number; 0 or less: the one with `index`) as ended.
    void finishOrders(qint64 jobId, std::optional<quint64> index, bool success,
                      std::optional<QString> failure = std::nullopt);
    void publishTotals(QList<TransferItem> items);

    StateScope* scope_;
    StateScope* stateRef_ = nullptr;
    SpeedCalculator speed_;
    std::deque<TransferItem> pendingQueue_;
    QSet<qint64> activeJobIds_;
    AsyncLock queueLock_;
    quint64 generation_ = 0;  // a clearing makes the followers of earlier orders stand aside
    quint64 cancels_ = 0;     // a cancel stops the orders whose start is still in flight
};

extern const Provider<TransferItemsNotifier> transferItemsProvider;
