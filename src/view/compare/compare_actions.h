#pragma once
// What the folder comparison does with its rows, without its window: copies of the differences through the
// copy queue (the orders, the transfer figures, the rows that a finished copy changes, Cancel), and deletions
// of one side through the pending deletions (the rows they take, the jobs, the rows that a finished deletion
// changes). Both act on the remotes and folders the rows were listed from, and only on this comparison's rows.

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

#include "controller/provider/transfer_items_provider.h"
#include "view/compare/compact_fileitem.h"

class CompareRun;
class StateScope;

class CompareActions : public QObject {
    Q_OBJECT
public:
    CompareActions(CompareRun* run, StateScope* scope, QObject* parent = nullptr);
    ~CompareActions() override;

    // Whether a row of comparison type `t` takes part in `op`: a copy takes the rows that differ in its
    // direction, a deletion every row with an entry on its side.
    static bool takesPart(FileOperationType op, FileComparisonType t);
    // Whether `op` works on the entries of the left side.
    static bool onLeftEntries(FileOperationType op);

    // ---- copies -----------------------------------------------------------------------------------------
    // Queues copies of the files of `rows` (row identities, in order) from one side to the other; rows that do
    // not take part are left out. Answers how many orders were made.
    int queueCopies(bool toRight, const QList<quint64>& rows);
    // Refreshes the transfer figures from the copy queue and applies finished copies to their rows; true when
    // the rows changed.
    bool checkTransfer();
    // Cancels the copy run: every unfinished order ends as cancelled and its engine job is stopped.
    void cancelCopies();
    // Leaves a finished copy run (and empties the queue of an earlier one).
    void leaveFinishedRun();
    bool copyRunActive() const {
        return transferState == TransferState::start || transferState == TransferState::transferring;
    }
    // Where a copy of `entry` (listed on the source side below `sourceRoot`) goes on the other side below
    // `targetRoot`: the destination folder path, without a leading "/" and never with "//".
    static QString destinationFolder(const CompactFileItem& entry, const QString& sourceRoot,
                                     const QString& targetRoot);
    static FileItemRef makeFileItemFromCompactItem(const CompactFileItem& entry, const QString& remote);
    static QString displaySpeed(double bytesPerSecond);
    static QString getRemainingTime(qint64 total, qint64 received, double speed);
    // Why the copy of the row `uid` failed, when a copy of it failed and said why.
    std::optional<QString> copyFailure(quint64 uid) const;

    // ---- deletions --------------------------------------------------------------------------------------
    // The rows of `rows` that a deletion on one side takes: the files with an entry on that side (whatever
    // the other side holds), and the folders that only that side holds, each with everything below it. A
    // folder that both sides hold is never taken; the files below a taken folder are not taken on their own.
    QList<quint64> rowsToDelete(bool left, const QList<quint64>& rows) const;
    // Starts deleting the entries of `rows` on one side, one after another.
    QCoro::Task<void> deleteRows(bool left, QList<quint64> rows);
    // Applies the deletions of this comparison that have ended to their rows; true when rows changed.
    bool applyFinishedDeletions();
    // The identity under which this comparison's deletions are followed.
    quint64 owner() const { return owner_; }

    // ---- the state ----------------------------------------------------------------------------------------
    TransferState transferState = TransferState::none;
    bool isCancelled = false;
    bool isChanged = false;  // a copy ended since the last run
    QString statusText, progressText;
    double progress = 0, speed = 0;
    qint64 totalSize = 0, receivedSize = 0;
    int preparingDots = 0;
    std::optional<QString> deleteError;  // why the latest deletion that ended failed

signals:
    // Every copy order has ended: the selection is emptied.
    void copiesEnded();
    // A copy run has just reached its finish.
    void finished();

private:
    CompareRun* run_;
    StateScope* scope_;
    quint64 owner_;
    QHash<quint64, QString> copyFailures_;
};
