/*
 * Reads and writes the rows that record the runs of jobs. Writes turn a record into its set fields
 * through db_record::setValues, so a field never set is not touched; reads turn rows back into
 * records through db_record::fromRow and fromRows. Each database call is a coroutine that first
 * obtains the database from database_provider, directly or through its updateWhere and deleteWhere
 * helpers. The date filters compare startTime as text, which relies on the ISO form sorting in
 * time order.
 */
#include "db/history.h"

#include <exception>

#include "db/database_provider.h"

QString History::toString() const {
    return QStringLiteral("History{id: ") + id.text() + QStringLiteral(", jobId: ") + jobId.text() +
           QStringLiteral(", startTime: ") + startTime.text() + QStringLiteral(", elapsedTime: ") + elapsedTime.text() +
           QStringLiteral(", status: ") + status.text() + QStringLiteral(", numFiles: ") + numFiles.text() +
           QStringLiteral(", numBytes: ") + numBytes.text() + QStringLiteral(", executionType: ") +
           executionType.text() + QLatin1Char('}');
}

QCoro::Task<qint64> History::insert(History history) {
    // A failure to open the database or to write the row ends as -1, so a caller that ignores the
    // result loses the run without notice. insertOrThrow lets the exception through instead.
    try {
        auto db = co_await database_provider::database();
        const qint64 rowId = co_await db->insert(kTable, db_record::setValues(history), ConflictAlgorithm::replace);
        co_return rowId;
    } catch (const std::exception&) {
    }
    co_return -1;
}

QCoro::Task<qint64> History::insertOrThrow(History history) {
    auto db = co_await database_provider::database();
    co_return co_await db->insert(kTable, db_record::setValues(history), ConflictAlgorithm::replace);
}

QCoro::Task<void> History::update(History history) {
    // The record's own id picks the row, so it must be set to the id of a stored run.
    co_await database_provider::updateWhere(kTable, db_record::setValues(history), QStringLiteral("id"),
                                            history.id.toVariant());
}

QCoro::Task<std::optional<History>> History::getHistory(qint64 id) {
    auto db = co_await database_provider::database();
    QueryArgs args;
    args.where = QStringLiteral("id = ?");
    args.whereArgs = {id};
    const QList<DbRow> rows = co_await db->query(kTable, args);
    if (rows.isEmpty()) co_return std::nullopt;
    co_return db_record::fromRow<History>(rows.first());
}

QCoro::Task<History> History::getLatestHistoryOfJob(qint64 jobId) {
    auto db = co_await database_provider::database();
    QueryArgs args;
    args.where = QStringLiteral("jobId = ?");
    args.whereArgs = {jobId};
    // The newest run is the one with the highest id, whatever its startTime says.
    args.orderBy = QStringLiteral("id DESC");
    args.limit = 1;
    const QList<DbRow> rows = co_await db->query(kTable, args);
    // With no row the result has a null id, which is how a caller tells it from a stored run.
    co_return rows.isEmpty() ? History() : db_record::fromRow<History>(rows.first());
}

QCoro::Task<QList<History>> History::getHistoryOfJob(qint64 jobId) {
    auto db = co_await database_provider::database();
    QueryArgs args;
    args.where = QStringLiteral("jobId = ?");
    args.whereArgs = {jobId};
    co_return db_record::fromRows<History>(co_await db->query(kTable, args));
}

QCoro::Task<QList<History>> History::getHistoryOfJobWithDateRange(qint64 jobId, std::optional<QDateTime> from,
                                                                  std::optional<QDateTime> to) {
    if (!from && !to) co_return co_await getHistoryOfJob(jobId);
    // A single missing bound is filled with a date far outside the expected runs, so one query
    // serves both open ends. With both missing, the early return above skips the date filter
    // altogether.
    const QDateTime start = from.value_or(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    const QDateTime end = to.value_or(QDateTime(QDate(2100, 1, 1), QTime(0, 0)));
    auto db = co_await database_provider::database();
    QueryArgs args;
    args.where = QStringLiteral("jobId = ? AND startTime BETWEEN ? AND ?");
    args.whereArgs = {jobId, start.toString(Qt::ISODateWithMs), end.toString(Qt::ISODateWithMs)};
    co_return db_record::fromRows<History>(co_await db->query(kTable, args));
}

QCoro::Task<QList<History>> History::getHistoryOfJobOnDays(qint64 jobId, QDate first, QDate last) {
    auto db = co_await database_provider::database();
    QueryArgs args;
    // The upper bound is exclusive and lies one day after `last`. With both days 3 May 2024 the
    // range runs from "2024-05-03T00:00:00.000" up to, not including, "2024-05-04T00:00:00.000",
    // so a run at 23:59:59.999 still counts.
    args.where = QStringLiteral("jobId = ? AND startTime >= ? AND startTime < ?");
    args.whereArgs = {jobId, QDateTime(first, QTime(0, 0)).toString(Qt::ISODateWithMs),
                      QDateTime(last.addDays(1), QTime(0, 0)).toString(Qt::ISODateWithMs)};
    co_return db_record::fromRows<History>(co_await db->query(kTable, args));
}

QCoro::Task<void> History::delete_(qint64 id) {
    co_await database_provider::deleteWhere(kTable, QStringLiteral("id"), id);
}

QCoro::Task<void> History::deleteAll(qint64 jobId) {
    co_await database_provider::deleteWhere(kTable, QStringLiteral("jobId"), jobId);
}

QCoro::Task<void> History::updateJobId(qint64 oldJobId, qint64 newJobId) {
    const DbValues values{{QStringLiteral("jobId"), newJobId}};
    // Moves all runs of the old job at once; if the new id already has runs, the two sets merge
    // and cannot be told apart by jobId afterwards.
    co_await database_provider::updateWhere(kTable, values, QStringLiteral("jobId"), oldJobId);
}

QCoro::Task<QList<History>> History::getRunning() {
    auto db = co_await database_provider::database();
    QueryArgs args;
    // The status is the only filter, so rows left as "running" by an earlier run of the
    // application are returned as well.
    args.where = QStringLiteral("status = ?");
    args.whereArgs = {QStringLiteral("running")};
    co_return db_record::fromRows<History>(co_await db->query(kTable, args));
}
