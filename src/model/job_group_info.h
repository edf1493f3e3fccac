#pragma once
// The live progress of one engine job group ("job/<number>"), shared by reference between the job group
// manager, the transferred job groups, the transfer list and the end callbacks, which all change it in place.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

#include "base/completion.h"
#include "model/job_group_type.h"
#include "model/stats_item.h"
#include "model/transferred_item.h"

class JobGroupInfo {
public:
    struct Initial {
        qint64 totalBytes = 0;
        double transferTime = 0.0;
        qint64 errors = 0;
    };

    JobGroupInfo(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath, QString jobGroupIdString,
                 JobGroupType jobGroupType, QDateTime startTime, bool visible, Initial initial);
    JobGroupInfo(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath, QString jobGroupIdString,
                 JobGroupType jobGroupType, QDateTime startTime, bool visible)
        : JobGroupInfo(std::move(srcRemote), std::move(srcPath), std::move(dstRemote), std::move(dstPath),
                       std::move(jobGroupIdString), jobGroupType, std::move(startTime), visible, Initial{}) {}

    QString jobGroupIdString;
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    JobGroupType jobGroupType;
    QDateTime startTime;  // local time
    bool visible;
    bool errorShown = false;
    bool isExpanded = true;
    qint64 bytes = 0;
    double speed = 0.0;
    qint64 totalBytes = 0;      // deleted folders for a delete group
    qint64 totalTransfers = 0;  // 1 for a new copy group
    qint64 transfers = 0;       // deletes for a delete group
    double transferTime = 0.0;  // seconds
    qint64 errors = 0;
    std::optional<qint64> jobId;  // the saved job that the group runs
    bool finished = false;
    // Why the job ended without success: the engine's error text (possibly empty), or why it was given up;
    // none while it runs and after a success.
    std::optional<QString> failure;
    // How the job ended is not known (`failure` says why): the engine had forgotten the finished job and its
    // records did not tell, or it stopped answering and the job was no longer followed.
    bool outcomeLost = false;
    // Set while a job given up for an engine that did not answer waits for that engine to answer again: it
    // completes (true) once the group has been read again and holds the job's real outcome, (false) when it
    // is no longer asked.
    std::shared_ptr<Completion<bool>> outcomeReadAgain;
    // Ended, but its record (the stored group, or the history row of its run) is not written yet: the
    // database did not take it, and it is written again until it does.
    bool recordPending = false;
    // Stopped by the quit of the application (which stops every job before it stops the engine).
    bool stoppedOnQuit = false;
    // Ended, and how is not known: its outcome was lost and no file of it is known to have failed (a failed file
    // makes the job a failure whatever else is not known).
    bool outcomeUnknown() const;
    // The engine's text of a job that was stopped (a job/stop) before it ended.
    static bool isCancelText(const QString& text) { return text.contains(QLatin1String("context canceled")); }
    QString sessionId;                         // the application run that produced the group
    TransferredMap transferred;                // file name to its finished transfer, in the engine's order
    QList<TransferredItem> transferring;       // files in flight, newest first

    // Folds one reply of the engine's statistics into the group.
    void updateStats(const StatsItem& stats);
    // Adds or refreshes one file in flight; ignored without a name or when the file is already transferred.
    void addTransferredItem(TransferredItem item);
    // For a job that ended without success (finished, with a failure): every file still in flight becomes a
    // finished record that failed with the job's reason and keeps the bytes last read of it, so that it is
    // listed and stored like the others; the counts of done and failed files are then at least what the
    // records show (the last statistics can be older than the last list of finished files). With
    // `engineGone` the engine can tell nothing more: the listed files are all that is known of the job, and
    // the count of done files is theirs. A delete group, whose counts are of deletions, keeps its counts. A
    // job whose outcome is not known leaves its files in flight as they are: how they ended is not known either.
    void endFilesInFlight(bool engineGone);
    // The transfer time as "HH:MM:SS" (hours may have more digits); "00:00:00" when it is not above 0.
    QString transferTimeDisplay() const;

private:
    // The largest totals the statistics gave while the job ran.
    qint64 peakTotalBytes_ = 0;
    qint64 peakTotalTransfers_ = 0;
};

using JobGroupInfoRef = std::shared_ptr<JobGroupInfo>;
