#pragma once
// One run of a saved job: a row of the table "history".

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <optional>

#include "db/db_record.h"

class History {
public:
    static inline const QString kTable = QStringLiteral("history");

    DbField<qint64> id{"id"};
    DbField<qint64> jobId{"jobId"};
    DbField<QString> startTime{"startTime"};  // local time, ISO-8601
    DbField<qint64> elapsedTime{"elapsedTime"};  // seconds
    // "running", then "completed" or "error"; "stopped" for a run that the quit of the application stopped,
    // "interrupted" for one whose end nobody saw (the application ended while it ran), "unknown" for one that
    // the engine forgot before its end was read and whose outcome its records do not tell.
    DbField<QString> status{"status"};
    DbField<qint64> numFiles{"numFiles"};
    DbField<qint64> numBytes{"numBytes"};
    DbField<qint64> executionType{"executionType"};  // 0 started by the user, 1 by the scheduler
    DbField<QString> failureDetails{"failureDetails"};
    // The engine job of the run and the engine's start time of it: together they name that job in one engine
    // (a later engine numbers its jobs anew). Unset for a run the engine never started.
    DbField<qint64> engineJobId{"engineJobId"};
    DbField<QString> engineJobStart{"engineJobStart"};

    template <class Self>
    static auto fields(Self& r) {
        return std::tie(r.id, r.jobId, r.startTime, r.elapsedTime, r.status, r.numFiles, r.numBytes, r.executionType,
                        r.failureDetails, r.engineJobId, r.engineJobStart);
    }
    QString toString() const;

    // Inserts the set fields (replacing a row with the same id); the row id, -1 on any failure.
    static QCoro::Task<qint64> insert(History history);
    // The same, but a failure is raised to the caller (who may write the row again later).
    static QCoro::Task<qint64> insertOrThrow(History history);
    static QCoro::Task<void> update(History history);
    // The row, or none.
    static QCoro::Task<std::optional<History>> getHistory(qint64 id);
    // The job's row with the highest id; a history with no field set when the job has none.
    static QCoro::Task<History> getLatestHistoryOfJob(qint64 jobId);
    static QCoro::Task<QList<History>> getHistoryOfJob(qint64 jobId);
    // The job's runs that started between the bounds, inclusive (a missing bound: 1 January 2000 or 2100).
    static QCoro::Task<QList<History>> getHistoryOfJobWithDateRange(qint64 jobId, std::optional<QDateTime> from,
                                                                    std::optional<QDateTime> to);
    // The job's runs that started on the days from `first` to `last`, whole days: from 00:00 of `first` up to,
    // not including, 00:00 of the day after `last` (local time).
    static QCoro::Task<QList<History>> getHistoryOfJobOnDays(qint64 jobId, QDate first, QDate last);
    static QCoro::Task<void> delete_(qint64 id);
    // Deletes every run of the job.
    static QCoro::Task<void> deleteAll(qint64 jobId);
    static QCoro::Task<void> updateJobId(qint64 oldJobId, qint64 newJobId);
    // Every run recorded as "running".
    static QCoro::Task<QList<History>> getRunning();
};
