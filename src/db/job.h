#pragma once
// A saved job: one row of the table "job". A job with several destinations is one parent job (the first
// destination) and one child job per further destination; the parent lists its children's ids in
// anotherAddTargetList, each child names its parent in parentId.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "base/json.h"
#include "db/db_record.h"

struct JobChildSave;

class Job {
public:
    static inline const QString kTable = QStringLiteral("job");
    static constexpr qint64 kTypeSync = 7;    // one-way sync
    static constexpr qint64 kTypeBisync = 8;  // bidirectional sync

    DbField<qint64> id{"id"};
    DbField<QString> title{"title"};
    DbField<qint64> type{"type"};
    DbField<QString> lastUpdated{"lastUpdated"};      // local time, "yyyy-MM-dd HH:mm:ss"
    DbField<QString> lastExecution{"lastExecution"};  // local time, "yyyy-MM-dd HH:mm:ss"
    DbField<QString> created{"created"};
    DbField<QString> srcRemote{"srcRemote"};
    DbField<QString> srcPath{"srcPath"};
    DbField<QString> dstRemote{"dstRemote"};
    DbField<QString> dstPath{"dstPath"};
    DbField<QString> configJson{"configJson"};                      // the job configuration document
    DbField<QString> anotherAddTargetList{"anotherAddTargetList"};  // JSON array of child job ids
    DbField<QString> isChildJob{"isChildJob"};                      // "true" or "false"
    DbField<QString> parentId{"parentId"};                          // decimal text; NULL for a parent
    DbField<QString> connectionName{"connectionName"};

    template <class Self>
    static auto fields(Self& r) {
        return std::tie(r.id, r.title, r.type, r.lastUpdated, r.lastExecution, r.created, r.srcRemote, r.srcPath,
                        r.dstRemote, r.dstPath, r.configJson, r.anotherAddTargetList, r.isChildJob, r.parentId,
                        r.connectionName);
    }

    // Every column to its value (null where unset), in column order.
    Json toJson() const { return db_record::toJson(*this); }
    QString toString() const;

    // The job of the first row with this id; a job with no field set when there is none.
    static QCoro::Task<Job> get(qint64 id);
    static QCoro::Task<QList<Job>> getAll();
    // Inserts the set fields, replacing a row with the same id; returns the row id.
    static QCoro::Task<qint64> insert(Job job);
    // Writes the set fields into the row of the job's id.
    static QCoro::Task<void> update(Job job);
    static QCoro::Task<void> updateParentId(qint64 id, qint64 parentId);
    // The child jobs in the order of anotherAddTargetList (a job with no field set for an id without a
    // row); an empty list when there is no job, no list, or the list or a child cannot be read.
    static QCoro::Task<QList<Job>> getChildJobs(std::optional<Job> job);
    static QCoro::Task<void> deleteJobByConnectionName(QString name);
    static QCoro::Task<void> updateConnectionName(QString oldName, QString newName);
    static QCoro::Task<void> delete_(qint64 id);
    // True when no row bears exactly the title, leaving out the job with `id` and its child rows (with no id:
    // every row counts).
    static QCoro::Task<bool> isJobNameUnique(QString title, std::optional<qint64> id);
    // Deletes the child jobs of the parent `id`.
    static QCoro::Task<void> deleteChildJobs(qint64 id);

    // Saves a job and its destinations in one transaction, all of it or nothing: with `main`'s id set, the
    // stored child rows of that job are deleted and `main`'s set fields replace its row; otherwise `main` is
    // inserted. Each child is inserted, its parentId set to the main id and the history of the child it
    // replaces moved to it; the main row lists the new child ids. Returns the main id.
    static QCoro::Task<qint64> saveWithChildren(Job main, QList<JobChildSave> children);
};

// One child row of a save and the stored child it replaces (its history moves to the new row).
struct JobChildSave {
    Job job;
    std::optional<qint64> replacesId;
};
