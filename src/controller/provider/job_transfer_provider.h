#pragma once
// The rows of the jobs area's transfer list: one parent row per shown job group, newest first, and under an
// expanded group one child row per file (those still in flight, oldest first, then the finished ones), each
// with its display texts. The rows are built afresh from the transferred job groups whenever that list is
// replaced; nothing here talks to the engine or the database.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "base/notifier.h"
#include "base/state_scope.h"
#include "model/job_group_info.h"

// What became of a child row's file.
enum class TransferFileState {
    copying,    // still in flight
    done,       // copied in full
    cancelled,  // stopped by a stop request before it was complete
    failed,     // an error, cut short (fewer bytes than its size), or still in flight when its job failed
    unknown,    // still in flight when its job ended in a way that is not known
};

// One row; filled once when built.
struct TransferJob {
    qint64 jobId = 0;
    QString jobType;
    QString srcRemotePath;
    QString dstRemotePath;
    qint64 bytes = 0;
    qint64 totalBytes = 0;
    double speed = 0.0;  // bytes per second
    QString name;        // the file of a child row
    bool isChild = false;
    bool isExpanded = false;
    QDateTime startTime;
    QString error;
    qint64 totalTransfers = 0;
    qint64 transfers = 0;
    bool isFinish = false;
    std::optional<QString> failure;  // parent row: why its job ended without success (JobGroupInfo::failure)
    bool notRecorded = false;        // parent row: ended, its record not written yet (JobGroupInfo::recordPending)
    bool outcomeUnknown = false;     // parent row: ended, and how is not known (JobGroupInfo::outcomeUnknown)
    // Child row: its file's state. The reason of a cancelled or failed file is `error` (for a file still in
    // flight when its job failed, the job's reason); a file cut short without an error has none.
    TransferFileState fileState = TransferFileState::done;

    // "HH:MM:SS" of the time left at the current speed (hours not capped); 00:00:00 without speed.
    QString getRemainingTime() const;
    // "42.5%", one decimal; "0%" without a total.
    QString displayPercentage() const;
    double getProgress() const;
    // "1.50 kB/s", two decimals, in B/s, kB/s or MB/s.
    QString displaySpeed() const;
    QString displaySize() const;
    QString receivedSize() const;
    // "-" without counts, the deletes alone for a delete, else "done/total".
    QString getFiles() const;
    // "yyyy/MM/dd HH:mm:ss".
    QString getFormattedStartTime() const;
    QString getSrcRemotePath() const;
    QString getDstRemotePath() const;
    QString toString() const;
};

class JobTransferNotifier : public Notifier<QList<TransferJob>> {
    Q_OBJECT
public:
    explicit JobTransferNotifier(const QList<JobGroupInfoRef>& groups, QObject* parent = nullptr);
    // Builds the rows anew from a replaced list of groups.
    void rebuild(const QList<JobGroupInfoRef>& groups);

    // The rows of `groups`; prunes from each shown group's files in flight those whose finished record has
    // arrived.
    static QList<TransferJob> _buildCombinedList(const QList<JobGroupInfoRef>& groups);
};

// Follows the transferred job groups of the scope (`coreTransferredProvider`).
extern const Provider<JobTransferNotifier> jobTransferProvider;
