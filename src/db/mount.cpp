/*
 * Reads and writes rows of the mounts table through the shared database provider. Lookups and
 * listings turn each row into a Mount through readMount, while insert and update send the fields
 * of a Mount as column values. Each database method is a coroutine with its own try block, so an
 * error ends there and a failed lookup looks the same to the caller as a missing row. Insert alone
 * logs the reason.
 */
#include "db/mount.h"

#include "util/dprint.h"

#include <exception>

#include "db/database_provider.h"

namespace {
// Reading a row starts from a record with no field set.
Mount readMount(const DbRow& row) {
    Mount m = db_record::fromRow<Mount>(row);
    // The Mount constructor sets status to "configured". For a row without that column the default
    // would pass for a stored value, so it is cleared.
    if (!row.contains(m.status.column())) m.status.unset();
    return m;
}
}  // namespace

QString Mount::toString() const {
    return QStringLiteral("Mount{id: ") + id.text() + QStringLiteral(", rcloneInfo: ") + rcloneInfo.text() +
           QStringLiteral(", remoteName: ") + remoteName.text() + QStringLiteral(", remotePath: ") + remotePath.text() +
           QStringLiteral(", mountPoint: ") + mountPoint.text() + QStringLiteral(", status: ") + status.text() +
           QStringLiteral(", autoMount: ") + autoMount.text() + QLatin1Char('}');
}

QCoro::Task<QList<Mount>> Mount::getAll() {
    try {
        auto db = co_await database_provider::database();
        const QList<DbRow> rows = co_await db->query(kTable);
        // The list is returned after the last row is converted, so an error midway gives an empty
        // list, not part of the rows.
        QList<Mount> out;
        for (const DbRow& row : rows) out.append(readMount(row));
        co_return out;
    } catch (const std::exception&) {
    }
    co_return {};
}

QCoro::Task<std::optional<Mount>> Mount::getMount(qint64 id) {
    try {
        auto db = co_await database_provider::database();
        QueryArgs args;
        args.where = QStringLiteral("id = ?");
        args.whereArgs = {id};
        args.limit = 1;
        const QList<DbRow> rows = co_await db->query(kTable, args);
        if (!rows.isEmpty()) co_return readMount(rows.first());
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

QCoro::Task<qint64> Mount::insert(Mount mount) {
    try {
        if (mount.status.isNull()) mount.status.set(QStringLiteral("configured"));
        auto db = co_await database_provider::database();
        const qint64 rowId = co_await db->insert(kTable, db_record::setValues(mount), ConflictAlgorithm::replace);
        co_return rowId;
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("The mount could not be saved: ") + QString::fromUtf8(e.what()));
    }
    co_return -1;
}

QCoro::Task<bool> Mount::update(Mount mount) {
    try {
        // A freshly built Mount has its status set, so passing one with a few fields filled in
        // also writes "configured" over the row's status. Unset status first to keep the stored
        // one.
        const int changed = co_await database_provider::updateWhere(kTable, db_record::setValues(mount),
                                                                     QStringLiteral("id"), mount.id.toVariant());
        co_return changed > 0;
    } catch (const std::exception&) {
    }
    co_return false;
}

QCoro::Task<bool> Mount::delete_(qint64 id) {
    try {
        co_return co_await database_provider::deleteWhere(kTable, QStringLiteral("id"), id) > 0;
    } catch (const std::exception&) {
    }
    co_return false;
}

QCoro::Task<std::optional<Mount>> Mount::findByMountConfig(QString rcloneInfo, QString remoteName, QString remotePath,
                                                           QString mountPoint) {
    try {
        auto db = co_await database_provider::database();
        QueryArgs args;
        // Equality in SQL does not match NULL, so a row with NULL in one of these columns is not
        // found. No order is asked for, so which of several matches comes back is open.
        args.where = QStringLiteral("rcloneInfo = ? AND remoteName = ? AND remotePath = ? AND mountPoint = ?");
        args.whereArgs = {rcloneInfo, remoteName, remotePath, mountPoint};
        args.limit = 1;
        const QList<DbRow> rows = co_await db->query(kTable, args);
        if (!rows.isEmpty()) co_return readMount(rows.first());
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> Mount::updateStatus(qint64 id, QString status, std::optional<QString> errorDetails) {
    try {
        DbValues values{{QStringLiteral("status"), status}};
        // A column absent from values is not written: "error" without details leaves the old text.
        // Details are tested first, so they are stored with whatever status is given.
        if (errorDetails) values.append({QStringLiteral("lastError"), *errorDetails});
        else if (status != QLatin1String("error")) values.append({QStringLiteral("lastError"), QVariant()});
        co_await database_provider::updateWhere(kTable, values, QStringLiteral("id"), id);
    } catch (const std::exception&) {
    }
}
