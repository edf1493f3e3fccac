// Storing a finished job group with 10 000 transferred items through DbJobGroupInfo, beside a bare SQLite
// insert of the same rows (one transaction, one prepared statement) on the same machine in the same run.
// Prints the best of a few rounds of each and, last, their ratio.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "db/database_provider.h"
#include "db/db_job_group_info.h"
#include "model/global.h"
#include "support/await_task.h"

namespace {
constexpr int kItems = 10000;
// Also the number of groups the final check expects from getAll, since each round through
// DbJobGroupInfo stores one.
constexpr int kRounds = 5;

// Fills every field that bareInsert later dereferences; a field added there must be set here too.
// Item 7 becomes "folder/sub/file-7.bin" with size and bytes 1007.
QList<DbTransferredItem> makeItems() {
    QList<DbTransferredItem> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        DbTransferredItem t;
        t.error.set(QString());
        t.name.set(QStringLiteral("folder/sub/file-%1.bin").arg(i));
        t.size.set(1000 + i);
        t.bytes.set(1000 + i);
        t.checked.set(false);
        t.started_at.set(QStringLiteral("2026-12-15T08:00:00.123456789+00:00"));
        t.completed_at.set(QStringLiteral("2026-12-15T08:00:01.123456789+00:00"));
        t.original_group_field.set(QStringLiteral("job/42"));
        items.append(std::move(t));
    }
    return items;
}

// The values mirror groupValues in bareInsert, so both sides write equivalent rows; change them
// together. The round goes into the id string: round 3 gives "job/3".
DbJobGroupInfo makeGroup(int round) {
    DbJobGroupInfo g;
    g.sessionId.set(Global::sessionId());
    g.jobGroupIdString.set(QStringLiteral("job/%1").arg(round));
    g.srcRemote.set(QStringLiteral("src:"));
    g.dstRemote.set(QStringLiteral("dst:"));
    g.setJobGroupTypeEnum(JobGroupType::sync);
    g.startTime.set(QStringLiteral("2026-12-15T08:00:00.000"));
    g.bytes.set(123456);
    g.totalBytes.set(123456);
    g.transfers.set(kItems);
    g.totalTransfers.set(kItems);
    g.transferTime.set(1.5);
    g.errors.set(0);
    g.visible.set(true);
    return g;
}

// The same rows straight through Qt SQL on this thread.
qint64 bareInsert(QSqlDatabase& db, const QList<DbTransferredItem>& items, int round) {
    // Started before BEGIN, so the time covers preparing both statements and the commit as well as
    // the inserts.
    QElapsedTimer clock;
    clock.start();
    QSqlQuery q(db);
    // Without an explicit transaction SQLite would commit each of the 10 001 inserts on its own,
    // and those commits would dominate the time.
    q.exec(QStringLiteral("BEGIN IMMEDIATE"));
    q.prepare(QStringLiteral("INSERT INTO JobGroupInfo (sessionId, jobGroupIdString, srcRemote, dstRemote, jobGroupType, "
                             "startTime, bytes, totalBytes, transfers, totalTransfers, transferTime, errors, visible) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Bound by position, so the order must follow the column list of the INSERT above.
    const QVariantList groupValues{Global::sessionId(), QStringLiteral("job/%1").arg(round), "src:", "dst:", "Sync",
                                   "2026-12-15T08:00:00.000", 123456, 123456, kItems, kItems, 1.5, 0, 1};
    for (int i = 0; i < groupValues.size(); ++i) q.bindValue(i, groupValues[i]);
    if (!q.exec()) qFatal("bare group insert: %s", qPrintable(q.lastError().text()));
    // Read before the item inserts, because SQLite keeps one last row id per connection and the
    // next insert replaces it.
    const qint64 groupId = q.lastInsertId().toLongLong();
    QSqlQuery ins(db);
    ins.prepare(QStringLiteral("INSERT OR REPLACE INTO TransferredItem (jobGroupInfoId, error, name, size, bytes, checked, "
                               "started_at, completed_at, original_group_field) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const DbTransferredItem& t : items) {
        ins.bindValue(0, groupId);
        ins.bindValue(1, *t.error.value());
        ins.bindValue(2, *t.name.value());
        ins.bindValue(3, *t.size.value());
        ins.bindValue(4, *t.bytes.value());
        ins.bindValue(5, *t.checked.value() ? 1 : 0);
        ins.bindValue(6, *t.started_at.value());
        ins.bindValue(7, *t.completed_at.value());
        ins.bindValue(8, *t.original_group_field.value());
        if (!ins.exec()) qFatal("bare item insert: %s", qPrintable(ins.lastError().text()));
    }
    q.exec(QStringLiteral("COMMIT"));
    return clock.nsecsElapsed();
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Points QStandardPaths at test locations, away from the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir ours;
    QTemporaryDir bare;
    // Set before the first request for the database below, which is awaited here so that its cost
    // stays out of the timed rounds.
    database_provider::setDatabaseFolderForTests(ours.path());
    test_support::awaitTask(database_provider::database());

    qint64 bestBare = 0;
    {
        // The enclosing block ends the life of db before removeDatabase is called; Qt warns about
        // a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        db.setDatabaseName(QDir(bare.path()).filePath(QStringLiteral("bare.db")));
        if (!db.open()) qFatal("cannot open the bare database");
        // SQLite normally leaves foreign key enforcement off, and the setting holds for this
        // connection only.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        for (const QString& s : database_provider::initialScript) QSqlQuery(db).exec(s);
        // One list serves all bare rounds, as bareInsert only reads it.
        const QList<DbTransferredItem> items = makeItems();
        for (int r = 0; r < kRounds; ++r) {
            const qint64 ns = bareInsert(db, items, r);
            // The first round replaces the initial 0, which std::min would otherwise keep for
            // good.
            bestBare = r == 0 ? ns : std::min(bestBare, ns);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));

    qint64 bestOurs = 0;
    for (int r = 0; r < kRounds; ++r) {
        // The items are made outside the clock, as a caller would have them at hand.
        QList<DbTransferredItem> items = makeItems();
        DbJobGroupInfo group = makeGroup(r);
        QElapsedTimer clock;
        clock.start();
        // Both arguments are moved from, hence the new group and list in each round. The clock
        // stops once the awaited task has delivered the id.
        const qint64 id = test_support::awaitTask(DbJobGroupInfo::storeWithItems(std::move(group), std::move(items)));
        const qint64 ns = clock.nsecsElapsed();
        if (id <= 0) qFatal("the group was not stored");
        bestOurs = r == 0 ? ns : std::min(bestOurs, ns);
    }
    const auto stored = test_support::awaitTask(DbJobGroupInfo::getAll());
    if (stored.size() != kRounds) qFatal("expected %d stored groups", kRounds);

    std::printf("items: %d\n", kItems);
    std::printf("bare SQLite insert: %.2f ms\n", bestBare / 1e6);
    std::printf("DbJobGroupInfo::storeWithItems: %.2f ms\n", bestOurs / 1e6);
    // Above 1 means storeWithItems took longer: 60 ms against 40 ms prints 1.500.
    std::printf("ratio: %.3f\n", double(bestOurs) / double(bestBare));
    // Awaited while the application object and the temporary folders still exist.
    test_support::awaitTask(database_provider::resetForTests());
    return 0;
}
