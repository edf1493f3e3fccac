#pragma once
// The folder comparison's pending deletions: each deletion is one engine job, followed by polling its status
// every 500 ms (three polls in a row without an answer end it as failed); a job that ended is published with the comparison that asked for it (its owner), the row it
// was asked for and whether it succeeded, so that that comparison changes (or, after an error, keeps) that row
// and no other comparison's rows are touched.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTimer>
#include <optional>

#include "base/notifier.h"
#include "base/state_scope.h"
#include "model/file_item.h"

struct DeleteItemsInfo {
    qint64 jobId = 0;
    quint64 index = 0;  // the identity of the comparison row
    bool isLeftSide = true;
    quint64 owner = 0;  // the comparison that asked for it
};

// A deletion job that has ended.
struct CompletedDeletion {
    quint64 index = 0;
    bool isLeftSide = true;
    quint64 owner = 0;
    std::optional<QString> error;  // the job's error; none when it succeeded
    bool operator==(const CompletedDeletion&) const = default;
};

struct CompareDeleteItemState {
    bool isLoading = false;
    QList<CompletedDeletion> completedIndices;
    bool isLeftSide = true;
};

class CompareDeleteItemNotifier : public Notifier<CompareDeleteItemState> {
    Q_OBJECT
public:
    explicit CompareDeleteItemNotifier(QObject* parent = nullptr);

    // Starts deleting `files` (one side of the row `index`) and follows the job. A deletion that cannot be
    // started is published at once as ended with an error.
    QCoro::Task<void> addTransferItem(StateScope* stateRef, QList<FileItemRef> files, quint64 index, bool isLeftSide,
                                      quint64 owner = 0);
    // Stops following; `isLoading` turns off.
    void stopPolling();
    // Forgets the ended deletions of row `index` of comparison `owner`.
    void clearIndex(quint64 index, quint64 owner = 0);
    // The comparison `owner` is gone: its ended deletions are dropped and its running ones no longer followed
    // here (the jobs area still follows the jobs).
    void forgetOwner(quint64 owner);

    int pollIntervalMs = 500;
    bool isPolling() const { return pollTimer_ != nullptr; }
    qsizetype forgottenOwnerCount() const { return forgottenOwners_.size(); }

private:
    void startPolling();
    QCoro::Task<void> tick();

    QList<DeleteItemsInfo> deleteItemList_;
    // Comparisons that went away while a deletion of theirs was starting; an owner is kept only as long as
    // such a start is in flight, so that closed windows leave nothing behind.
    QSet<quint64> forgottenOwners_;
    QHash<quint64, int> startsInFlight_;
    QPointer<QTimer> pollTimer_;
    bool ticking_ = false;
    // Status polls in a row that got no answer, by job.
    QHash<qint64, int> unansweredPolls_;
    static constexpr int kUnansweredPollLimit = 3;
};

extern const Provider<CompareDeleteItemNotifier> compareDeleteItemProvider;
