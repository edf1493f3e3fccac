#pragma once
// The stored result of a finished engine job group (table "JobGroupInfo") and its transferred items (table
// "TransferredItem"). A stored group is found by its group text ("job/12") together with the id of the
// application run that stored it, since the engine numbers its jobs anew after each restart.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <optional>

#include "db/db_record.h"
#include "model/job_group_type.h"

class JobGroupInfo;
struct TransferredItem;

class DbTransferredItem {
public:
    static inline const QString kTable = QStringLiteral("TransferredItem");

    DbField<qint64> id{"id"};
    DbField<qint64> jobGroupInfoId{"jobGroupInfoId"};
    DbField<QString> error{"error"};
    DbField<QString> name{"name"};
    DbField<qint64> size{"size"};
    DbField<qint64> bytes{"bytes"};
    DbField<bool> checked{"checked"};
    DbField<QString> started_at{"started_at"};      // ISO-8601
    DbField<QString> completed_at{"completed_at"};  // ISO-8601
    DbField<QString> original_group_field{"original_group_field"};

    template <class Self>
    static auto fields(Self& r) {
        return std::tie(r.id, r.jobGroupInfoId, r.error, r.name, r.size, r.bytes, r.checked, r.started_at,
                        r.completed_at, r.original_group_field);
    }

    // The engine's record of a finished transfer, for the group row `jobGroupInfoId` (when given).
    static DbTransferredItem fromTransferredItem(const TransferredItem& item, std::optional<qint64> jobGroupInfoId);

    // None when the text is null or not ISO-8601.
    std::optional<QDateTime> startedAtAsDateTime() const;
    void setStartedAtAsDateTime(const QDateTime& time);
    std::optional<QDateTime> completedAtAsDateTime() const;
    void setCompletedAtAsDateTime(const QDateTime& time);

    static QCoro::Task<qint64> insert(DbTransferredItem item);
    // The group's items, earliest start first.
    static QCoro::Task<QList<DbTransferredItem>> getAllByJobGroupInfoDbId(qint64 jobGroupInfoId);
    static QCoro::Task<int> deleteAllByJobGroupInfoDbId(qint64 jobGroupInfoId);
    static QCoro::Task<int> deleteAll();
};

class DbJobGroupInfo {
public:
    static inline const QString kTable = QStringLiteral("JobGroupInfo");

    DbField<qint64> id{"id"};
    DbField<QString> sessionId{"sessionId"};
    DbField<QString> jobGroupIdString{"jobGroupIdString"};
    DbField<QString> srcRemote{"srcRemote"};
    DbField<QString> srcPath{"srcPath"};
    DbField<QString> dstRemote{"dstRemote"};
    DbField<QString> dstPath{"dstPath"};
    DbField<QString> jobGroupType{"jobGroupType"};  // the display name of the kind
    DbField<QString> startTime{"startTime"};        // ISO-8601
    DbField<qint64> bytes{"bytes"};
    DbField<qint64> totalBytes{"totalBytes"};
    DbField<qint64> transfers{"transfers"};
    DbField<qint64> totalTransfers{"totalTransfers"};
    DbField<double> transferTime{"transferTime"};  // seconds
    DbField<qint64> errors{"errors"};
    DbField<bool> visible{"visible"};
    // Why the group ended: "success", "error", "cancelled" (stopped by the user), "stopped" (by the quit of
    // the application) or "unknown" (how it ended is not known, `failure` says why); null in a group stored
    // before this was kept.
    DbField<QString> outcome{"outcome"};
    DbField<QString> failure{"failure"};  // the engine's reason of an end without success (may be empty)

    template <class Self>
    static auto fields(Self& r) {
        return std::tie(r.id, r.sessionId, r.jobGroupIdString, r.srcRemote, r.srcPath, r.dstRemote, r.dstPath,
                        r.jobGroupType, r.startTime, r.bytes, r.totalBytes, r.transfers, r.totalTransfers,
                        r.transferTime, r.errors, r.visible, r.outcome, r.failure);
    }

    static inline const QString kSuccess = QStringLiteral("success");
    static inline const QString kError = QStringLiteral("error");
    static inline const QString kCancelled = QStringLiteral("cancelled");
    static inline const QString kStopped = QStringLiteral("stopped");
    static inline const QString kUnknown = QStringLiteral("unknown");

    // The values of a live group (no id), with why it ended.
    static DbJobGroupInfo fromJobGroupInfo(const JobGroupInfo& group);
    // Gives a group loaded from this row the reason it ended with, so that it reads as it did when stored.
    void restoreOutcome(JobGroupInfo& group) const;

    // None when the text is null or not ISO-8601.
    std::optional<QDateTime> startTimeAsDateTime() const;
    void setStartTimeAsDateTime(const QDateTime& time);
    // None when the text is null; the kind whose display name equals it, else none (JobGroupType::none).
    std::optional<JobGroupType> jobGroupTypeEnum() const;
    void setJobGroupTypeEnum(JobGroupType type);

    // Inserts the set fields (a stored row of the same group text is replaced); the row id.
    static QCoro::Task<qint64> insert(DbJobGroupInfo group);
    // The number of rows changed.
    static QCoro::Task<int> update(DbJobGroupInfo group);
    // The group of this text stored by this run of the application, or none.
    static QCoro::Task<std::optional<DbJobGroupInfo>> getByJobGroupIdString(QString jobGroupIdString);
    static QCoro::Task<void> deleteByJobGroupIdString(QString jobGroupIdString, QString sessionId);
    // Every stored group, the most recently stored first.
    static QCoro::Task<QList<DbJobGroupInfo>> getAll();
    static QCoro::Task<void> deleteAll();
    // The group's items; an empty list, without a query, for a group that was never stored.
    QCoro::Task<QList<DbTransferredItem>> getTransferredItems() const;

    // Stores a finished group with its items in one transaction: the row of this group text and this run
    // is updated and its items replaced, or the group is inserted with its items. Returns the group's row id.
    static QCoro::Task<qint64> storeWithItems(DbJobGroupInfo group, QList<DbTransferredItem> items);
};
