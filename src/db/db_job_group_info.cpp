/*
 * Turns the model's job groups and their transferred files into rows of the JobGroupInfo and
 * TransferredItem tables, and reads those rows back. The from... functions fill records from model
 * objects; storeWithItems then writes a group with its items in one transaction, and getAll with
 * getTransferredItems reads them again. A group is found by its id string together with its
 * session id, since the string alone can recur in another run. Items refer to the row id of their
 * group, so that row has to exist before they are inserted. Each query first awaits the shared
 * database, which may open the file.
 */
#include "db/db_job_group_info.h"

#include <algorithm>
#include <map>

#include "db/database_provider.h"
#include "db/pending_records.h"
#include "model/global.h"
#include "model/job_group_info.h"
#include "model/transferred_item.h"
#include "util/dprint.h"

namespace {
// Absent text and text that is no ISO date both give an empty result, so callers cannot tell the
// two apart.
std::optional<QDateTime> parseIso(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QDateTime t = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t;
}
// Keeps the milliseconds. An invalid time becomes an empty text, which parseIso reads back as no
// time.
QString isoText(const QDateTime& t) { return t.toString(Qt::ISODateWithMs); }
}  // namespace

// ---- DbTransferredItem -------------------------------------------------------------------------------------

DbTransferredItem DbTransferredItem::fromTransferredItem(const TransferredItem& t, std::optional<qint64> groupId) {
    DbTransferredItem item;
    // Without a group id the column stays unset; storeWithItems fills it in once the row id of the
    // group is known.
    if (groupId) item.jobGroupInfoId.set(*groupId);
    item.error.set(t.error);
    item.name.set(t.name);
    item.size.set(t.size);
    item.bytes.set(t.bytes);
    item.checked.set(t.checked);
    item.started_at.set(t.started_at);
    item.completed_at.set(t.completed_at);
    item.original_group_field.set(t.group);
    return item;
}

std::optional<QDateTime> DbTransferredItem::startedAtAsDateTime() const { return parseIso(started_at.value()); }
void DbTransferredItem::setStartedAtAsDateTime(const QDateTime& time) { started_at.set(isoText(time)); }
std::optional<QDateTime> DbTransferredItem::completedAtAsDateTime() const { return parseIso(completed_at.value()); }
void DbTransferredItem::setCompletedAtAsDateTime(const QDateTime& time) { completed_at.set(isoText(time)); }

QCoro::Task<qint64> DbTransferredItem::insert(DbTransferredItem item) {
    auto db = co_await database_provider::database();
    co_return co_await db->insert(kTable, db_record::setValues(item), ConflictAlgorithm::replace);
}

QCoro::Task<QList<DbTransferredItem>> DbTransferredItem::getAllByJobGroupInfoDbId(qint64 jobGroupInfoId) {
    auto db = co_await database_provider::database();
    QueryArgs args;
    args.where = QStringLiteral("jobGroupInfoId = ?");
    args.whereArgs = {jobGroupInfoId};
    // The column holds text, so the order is that of the strings; it follows time as long as the
    // items share one format and offset.
    args.orderBy = QStringLiteral("started_at ASC");
    co_return db_record::fromRows<DbTransferredItem>(co_await db->query(kTable, args));
}

QCoro::Task<int> DbTransferredItem::deleteAllByJobGroupInfoDbId(qint64 jobGroupInfoId) {
    co_return co_await database_provider::deleteWhere(kTable, QStringLiteral("jobGroupInfoId"), jobGroupInfoId);
}

QCoro::Task<int> DbTransferredItem::deleteAll() {
    auto db = co_await database_provider::database();
    co_return co_await db->deleteRows(kTable);
}

// ---- DbJobGroupInfo ----------------------------------------------------------------------------------------

DbJobGroupInfo DbJobGroupInfo::fromJobGroupInfo(const JobGroupInfo& g) {
    DbJobGroupInfo r;
    r.sessionId.set(g.sessionId);
    r.jobGroupIdString.set(g.jobGroupIdString);
    r.srcRemote.set(g.srcRemote);
    r.srcPath.set(g.srcPath);
    r.dstRemote.set(g.dstRemote);
    r.dstPath.set(g.dstPath);
    r.setJobGroupTypeEnum(g.jobGroupType);
    r.setStartTimeAsDateTime(g.startTime);
    r.bytes.set(g.bytes);
    r.totalBytes.set(g.totalBytes);
    r.transfers.set(g.transfers);
    r.totalTransfers.set(g.totalTransfers);
    r.transferTime.set(g.transferTime);
    r.errors.set(g.errors);
    r.visible.set(g.visible);
    // An item counts as failed only when its error text is present and not empty.
    const bool fileErrors = std::any_of(g.transferred.cbegin(), g.transferred.cend(),
                                        [](const TransferredItem& t) { return t.error && !t.error->isEmpty(); });
    // The first match wins, so the order matters: a stop on quit outranks a cancel text, and an
    // unknown outcome is tested before errors because such a group can carry a failure too
    // (restoreOutcome gives it an empty one). A group with errors 0, no failure and one item with
    // an error text is stored as kError.
    if (g.stoppedOnQuit) r.outcome.set(kStopped);
    else if (g.failure && JobGroupInfo::isCancelText(*g.failure)) r.outcome.set(kCancelled);
    else if (g.outcomeUnknown()) r.outcome.set(kUnknown);
    else if (g.failure || g.errors > 0 || fileErrors) r.outcome.set(kError);
    else r.outcome.set(kSuccess);
    r.failure.set(g.failure);
    return r;
}

// Needs g.errors filled in beforehand, as the last case reads it. A row without an outcome, such
// as one from a file upgraded from before that column, leaves the group untouched.
void DbJobGroupInfo::restoreOutcome(JobGroupInfo& g) const {
    const std::optional<QString> stored = outcome.value();
    if (!stored) return;
    g.failure = failure.value();
    g.stoppedOnQuit = *stored == kStopped;
    g.outcomeLost = *stored == kUnknown;
    // An empty but present text marks a failure without a reason. Likewise below: kError with no
    // failure text and errors 0 gets one, while with errors 3 the count already shows the failure.
    if (g.outcomeLost && !g.failure) g.failure = QString();
    // A stopped job reads as stopped whatever the engine said; a failure is one also without a reason.
    if ((*stored == kCancelled || *stored == kStopped) && !(g.failure && JobGroupInfo::isCancelText(*g.failure)))
        g.failure = QStringLiteral("context canceled");
    else if (*stored == kError && !g.failure && g.errors == 0)
        g.failure = QString();
}

std::optional<QDateTime> DbJobGroupInfo::startTimeAsDateTime() const { return parseIso(startTime.value()); }
void DbJobGroupInfo::setStartTimeAsDateTime(const QDateTime& time) { startTime.set(isoText(time)); }

// Matches on the display name that setJobGroupTypeEnum stored, so renaming a type makes its older
// rows read as none. No stored text gives an empty result instead.
std::optional<JobGroupType> DbJobGroupInfo::jobGroupTypeEnum() const {
    if (!jobGroupType.value()) return std::nullopt;
    for (JobGroupType t : job_group_type::values())
        if (job_group_type::displayName(t) == *jobGroupType.value()) return t;
    return JobGroupType::none;
}
void DbJobGroupInfo::setJobGroupTypeEnum(JobGroupType type) { jobGroupType.set(job_group_type::displayName(type)); }

QCoro::Task<qint64> DbJobGroupInfo::insert(DbJobGroupInfo group) {
    auto db = co_await database_provider::database();
    // On a clash over the id, or over session and id string, SQLite deletes the old row first, and
    // its items go with it through the cascade. storeWithItems updates in place for that reason.
    co_return co_await db->insert(kTable, db_record::setValues(group), ConflictAlgorithm::replace);
}

QCoro::Task<int> DbJobGroupInfo::update(DbJobGroupInfo group) {
    co_return co_await database_provider::updateWhere(kTable, db_record::setValues(group), QStringLiteral("id"),
                                                      group.id.toVariant());
}

QCoro::Task<std::optional<DbJobGroupInfo>> DbJobGroupInfo::getByJobGroupIdString(QString jobGroupIdString) {
    auto db = co_await database_provider::database();
    QueryArgs args;
    args.where = QStringLiteral("jobGroupIdString = ? AND sessionId = ?");
    // Only the current run is searched; the UNIQUE constraint on the two columns allows at most
    // one row.
    args.whereArgs = {jobGroupIdString, Global::sessionId()};
    const QList<DbRow> rows = co_await db->query(kTable, args);
    if (rows.isEmpty()) co_return std::nullopt;
    co_return db_record::fromRow<DbJobGroupInfo>(rows.first());
}

QCoro::Task<void> DbJobGroupInfo::deleteByJobGroupIdString(QString jobGroupIdString, QString sessionId) {
    auto db = co_await database_provider::database();
    const QVariantList args{jobGroupIdString, sessionId};
    // The items of the group go too, through ON DELETE CASCADE, which works because onConfigure
    // turns foreign keys on.
    co_await db->deleteRows(kTable, QStringLiteral("jobGroupIdString = ? AND sessionId = ?"), args);
}

QCoro::Task<QList<DbJobGroupInfo>> DbJobGroupInfo::getAll() {
    auto db = co_await database_provider::database();
    QueryArgs args;
    args.orderBy = QStringLiteral("id DESC");
    co_return db_record::fromRows<DbJobGroupInfo>(co_await db->query(kTable, args));
}

QCoro::Task<void> DbJobGroupInfo::deleteAll() {
    auto db = co_await database_provider::database();
    co_await db->deleteRows(kTable);
    // The cascade has already removed the items of the deleted groups; this clears whatever rows
    // it did not reach.
    co_await DbTransferredItem::deleteAll();
}

QCoro::Task<QList<DbTransferredItem>> DbJobGroupInfo::getTransferredItems() const {
    // A record that has no row id yet has no stored items.
    if (!id.value()) co_return {};
    co_return co_await DbTransferredItem::getAllByJobGroupInfoDbId(*id.value());
}

// Answers the row id of the group. Storing the same session and id string again updates that row
// and replaces its items.
QCoro::Task<qint64> DbJobGroupInfo::storeWithItems(DbJobGroupInfo group, QList<DbTransferredItem> items) {
    // The group of the run that stored it (a group kept by an earlier run is written under that run's id).
    const QString session = group.sessionId.value().value_or(Global::sessionId());
    // Kept beside the database until the database has taken it: a quit, or a process killed while the
    // database is held, does not lose it.
    const QString kept = pending_records::jobGroupKey(session, group.jobGroupIdString.valueOr(QString()));
    {
        Json doc = Json::object();
        doc["kind"] = "job-group";
        // A copy, so that the kept record names its run even where the group itself has no session
        // id.
        DbJobGroupInfo stored = group;
        stored.sessionId.set(session);
        doc["group"] = pending_records::setFieldsJson(stored);
        Json list = Json::array();
        for (const DbTransferredItem& item : items) list.push_back(pending_records::setFieldsJson(item));
        doc["items"] = std::move(list);
        // A failure here only warns; the group still goes to the database.
        if (!pending_records::keep(kept, std::move(doc)))
            dprint::appLogWarning(QStringLiteral("The job group %1 cannot be kept beside the database")
                                      .arg(group.jobGroupIdString.valueOr(QString())));
    }
    auto db = co_await database_provider::database();
    // The lambda owns the group and items from here on, and both locals are moved from; the key
    // for the kept record was therefore computed earlier.
    auto work = [group = std::move(group), items = std::move(items), session](DbExecutor& x) mutable {
        return x.inTransaction([&](DbExecutor& t) -> qint64 {
            QueryArgs lookup;
            lookup.where = QStringLiteral("jobGroupIdString = ? AND sessionId = ?");
            lookup.whereArgs = {group.jobGroupIdString.value() ? QVariant(*group.jobGroupIdString.value()) : QVariant(),
                                session};
            const QList<DbRow> found = t.query(kTable, lookup);
            qint64 groupId = 0;
            if (!found.isEmpty()) {
                groupId = found.first().value(QStringLiteral("id")).toLongLong();
                group.id.set(groupId);
                // An update keeps the row id, where a replacing insert would delete the row and
                // hand out a new one.
                t.update(kTable, db_record::setValues(group), QStringLiteral("id = ?"), {groupId});
                // The old items go before the new ones come: storing a group of 3 items twice
                // leaves 3 rows, not 6.
                t.deleteRows(DbTransferredItem::kTable, QStringLiteral("jobGroupInfoId = ?"), {groupId});
            } else {
                groupId = t.insert(kTable, db_record::setValues(group), ConflictAlgorithm::replace);
            }
            // One prepared statement per set of written columns (as a rule one for all items).
            std::map<QString, DbExecutor::Statement> statements;
            for (DbTransferredItem& item : items) {
                item.jobGroupInfoId.set(groupId);
                const DbValues values = db_record::setValues(item);
                QStringList columns;
                QVariantList args;
                for (const auto& [column, value] : values) {
                    columns << column;
                    args << value;
                }
                // Items with the same columns set share a key: 500 such items prepare one
                // statement and run it 500 times. Columns and arguments are filled in the same
                // pass, so their positions agree.
                const QString key = columns.join(QLatin1Char(','));
                auto it = statements.find(key);
                if (it == statements.end())
                    it = statements
                             .emplace(key, t.prepare(DbExecutor::insertSql(DbTransferredItem::kTable, columns,
                                                                            ConflictAlgorithm::replace)))
                             .first;
                it->second.run(args);
            }
            return groupId;
        });
    };
    const qint64 stored = co_await db->run(std::move(work));
    // Reached only when the transaction has succeeded; an exception from the opening or the run
    // skips it and leaves the kept record in place.
    pending_records::drop(kept);
    co_return stored;
}
