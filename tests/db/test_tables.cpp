// Run history, saved mounts, stored job groups with their transferred items.
#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include "db/db_job_group_info.h"
#include "db/history.h"
#include "db/mount.h"
#include "model/global.h"
#include "model/job_group_info.h"
#include "support/await_task.h"
#include "support/db_fixture.h"

using namespace test_support;
using db_fixture::selectAll;

namespace {
// The id stays unset, so tests that need the row again keep the id that insert returns.
History run(qint64 jobId, const QString& start) {
    History h;
    h.jobId.set(jobId);
    h.startTime.set(start);
    h.status.set("running");
    return h;
}
// Only three fields are set, so whatever else the row holds after a store comes from the insert.
// The start has no time zone, and derivedAccessors expects it back as 08:00 local time on that
// day, so the two must change together.
DbJobGroupInfo group(const QString& name, const QString& session) {
    DbJobGroupInfo g;
    g.sessionId.set(session);
    g.jobGroupIdString.set(name);
    g.startTime.set("2026-12-15T08:00:00.000");
    return g;
}
// The owning group is not set here. A plain insert needs jobGroupInfoId set first, as
// storedGroupsAndItems does; callers of storeWithItems leave it out.
DbTransferredItem item(const QString& name, const QString& started) {
    DbTransferredItem t;
    t.name.set(name);
    t.started_at.set(started);
    t.checked.set(true);
    return t;
}
}  // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every one starts
// from a folder of its own and no ids or counts carry over. The tests write through the table
// classes and read back in two ways: through the same classes, to check the round trip, and with
// selectAll, which runs plain SQL on the file and shows the stored form as text, such as "0" for
// false and "NULL".
class TestTables : public QObject {
    Q_OBJECT
    std::unique_ptr<db_fixture::Folder> folder;

private slots:
    // Test mode points the standard paths at separate test locations, so it has to be on before
    // any code asks for one of them.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { folder = std::make_unique<db_fixture::Folder>(); }
    // Qt Test calls this also after a failed check has returned early from the test. The old
    // folder is therefore gone before init builds the next one; the assignment in init alone would
    // build the new one while the old still lived.
    void cleanup() { folder.reset(); }

    void historyOfAJob() {
        // On an empty table the two lookups differ: the one by id gives an empty optional, the one
        // for the latest run a History with unset fields, so its caller has to test id.isSet().
        QVERIFY(!awaitTask(History::getHistory(1)).has_value());
        const History none = awaitTask(History::getLatestHistoryOfJob(5));
        QVERIFY(!none.id.isSet() && !none.status.isSet());
        const qint64 first = awaitTask(History::insert(run(5, "2026-01-10T10:00:00.000")));
        const qint64 second = awaitTask(History::insert(run(5, "2026-03-10T10:00:00.000")));
        // Another job's run, dated between the two of job 5: the range queries must leave it out,
        // and it must outlive the deletion of job 8's runs at the end.
        awaitTask(History::insert(run(6, "2026-02-10T10:00:00.000")));
        QCOMPARE(*awaitTask(History::getLatestHistoryOfJob(5)).id.value(), second);

        // A partial update: the id picks the row, and fields left unset keep their stored value,
        // which the unchanged start time shows.
        History end;
        end.id.set(first);
        end.status.set("completed");
        end.numBytes.set(99);
        awaitTask(History::update(end));
        const History back = *awaitTask(History::getHistory(first));
        QCOMPARE(*back.status.value(), QString("completed"));
        QCOMPARE(*back.startTime.value(), QString("2026-01-10T10:00:00.000"));
        QVERIFY(back.toString().startsWith("History{id: id: "));

        // Cuts each start to year and month ("2026-01-10T10:00:00.000" becomes "2026-01") and
        // sorts, so that the order in which the query returns its rows does not matter.
        auto starts = [](const QList<History>& list) {
            QStringList out;
            for (const History& h : list) out << h.startTime.value()->left(7);
            out.sort();
            return out;
        };
        QCOMPARE(starts(awaitTask(History::getHistoryOfJobWithDateRange(5, std::nullopt, std::nullopt))),
                 (QStringList{"2026-01", "2026-03"}));
        QCOMPARE(starts(awaitTask(History::getHistoryOfJobWithDateRange(5, QDateTime(QDate(2026, 2, 1), QTime(0, 0)), std::nullopt))),
                 QStringList{"2026-03"});
        // The upper bound is the very moment the January run started, so an exclusive comparison
        // would return nothing.
        QCOMPARE(starts(awaitTask(History::getHistoryOfJobWithDateRange(
                     5, std::nullopt, QDateTime(QDate(2026, 1, 10), QTime(10, 0))))),
                 QStringList{"2026-01"});  // inclusive

        awaitTask(History::updateJobId(5, 8));
        QCOMPARE(awaitTask(History::getHistoryOfJob(8)).size(), 2);
        // delete_ takes the id of one run, deleteAll the id of a job: the two runs now under job 8
        // go down to one and then to none.
        awaitTask(History::delete_(first));
        awaitTask(History::deleteAll(8));
        QCOMPARE(awaitTask(History::getHistoryOfJob(8)).size(), 0);
        QCOMPARE(awaitTask(History::getHistoryOfJob(6)).size(), 1);
    }

    void savedMounts() {
        Mount m;
        QCOMPARE(*m.status.value(), QString("configured"));
        // Clears the "configured" that a new Mount starts with. The row read below still has that
        // status, so the insert itself fills it in for a null, as it stores 0 for the two flags
        // that were not set.
        m.status.setNull();
        m.rcloneInfo.set("http://127.0.0.1:5582_(linux)");
        m.remoteName.set("photos");
        m.remotePath.set("");
        m.mountPoint.set("/mnt/p");
        const qint64 id = awaitTask(Mount::insert(m));
        QVERIFY(id > 0);
        QCOMPARE(selectAll(folder->file(), "SELECT status, networkMode, autoMount, lastError FROM mounts"),
                 (QList<QStringList>{{"configured", "0", "0", "NULL"}}));
        const Mount back = *awaitTask(Mount::getMount(id));
        QCOMPARE(back.networkMode.value(), std::optional<bool>(false));
        QVERIFY(awaitTask(Mount::findByMountConfig("http://127.0.0.1:5582_(linux)", "photos", "", "/mnt/p")).has_value());
        // Only the first of the four values differs from the stored mount, and that is enough for
        // no match. The empty remote path in the call before is compared like any other text.
        QVERIFY(!awaitTask(Mount::findByMountConfig("N/A", "photos", "", "/mnt/p")).has_value());

        awaitTask(Mount::updateStatus(id, "error", QString("Mount command failed")));
        QCOMPARE(*awaitTask(Mount::getMount(id))->lastError.value(), QString("Mount command failed"));
        // An error status without a text keeps the message stored before; the change to "mounted"
        // further down is what clears it.
        awaitTask(Mount::updateStatus(id, "error"));
        QCOMPARE(*awaitTask(Mount::getMount(id))->lastError.value(), QString("Mount command failed"));
        awaitTask(Mount::updateStatus(id, "mounted"));
        const Mount mounted = *awaitTask(Mount::getMount(id));
        // Set and null together mean that the column was read and holds NULL; an unset field would
        // mean that it was not read at all.
        QVERIFY(mounted.lastError.isSet() && mounted.lastError.isNull());
        QCOMPARE(*mounted.status.value(), QString("mounted"));

        Mount change;
        // A new Mount already carries the status "configured". Left set, it would count as a field
        // to write and replace "mounted" in the row.
        change.status.unset();
        change.id.set(id);
        change.autoMount.set(true);
        awaitTask(Mount::update(change));
        QCOMPARE(selectAll(folder->file(), "SELECT status, autoMount FROM mounts"), (QList<QStringList>{{"mounted", "1"}}));
        QCOMPARE(awaitTask(Mount::getAll()).size(), 1);
        awaitTask(Mount::delete_(id));
        QVERIFY(!awaitTask(Mount::getMount(id)).has_value());
    }

    // The mount operations catch every error; history passes them on but for the insert. (A folder in the
    // file's place: a file that is not a database would be moved aside and a new one made.)
    void unavailableDatabase() {
        // This must come before the first database call of the test. mkdir returns false when the
        // path exists, so the check also proves that the fixture has not created the file yet.
        QVERIFY(QDir().mkdir(folder->file()));
        QCOMPARE(awaitTask(Mount::getAll()).size(), 0);
        QCOMPARE(awaitTask(Mount::insert(Mount())), qint64(-1));
        QVERIFY(!awaitTask(Mount::getMount(1)).has_value());
        QCOMPARE(awaitTask(History::insert(History())), qint64(-1));
        History h;
        h.id.set(1);
        QVERIFY_THROWS_EXCEPTION(DatabaseException, awaitTask(History::update(h)));
    }

    // Text that matches no known type gives JobGroupType::none, while NULL gives an empty
    // optional, which the test turns into -1.
    void derivedAccessors_data() {
        QTest::addColumn<QVariant>("type");  // null: NULL
        QTest::addColumn<int>("expected");   // -1 none
        QTest::newRow("Sync") << QVariant("Sync") << int(JobGroupType::sync);
        QTest::newRow("New Folder") << QVariant("New Folder") << int(JobGroupType::newFolder);
        QTest::newRow("other text") << QVariant("Backup") << int(JobGroupType::none);
        QTest::newRow("NULL") << QVariant() << -1;
    }
    void derivedAccessors() {
        QFETCH(QVariant, type);
        QFETCH(int, expected);
        // The session has to be that of this run, since the lookup by group text does not find
        // groups of other sessions.
        DbJobGroupInfo g = group("job/1", Global::sessionId());
        if (type.isNull()) g.jobGroupType.setNull();
        else g.jobGroupType.set(type.toString());
        awaitTask(DbJobGroupInfo::insert(g));
        const DbJobGroupInfo back = *awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/1"));
        const auto kind = back.jobGroupTypeEnum();
        QCOMPARE(kind ? int(*kind) : -1, expected);
        QCOMPARE(back.startTimeAsDateTime(), std::optional<QDateTime>(QDateTime(QDate(2026, 12, 15), QTime(8, 0))));
        // Neither object touches the database: text that is no date and a field that was not set
        // both give an empty optional, not an invalid QDateTime.
        DbJobGroupInfo bad;
        bad.startTime.set("yesterday");
        QVERIFY(!bad.startTimeAsDateTime());
        QVERIFY(!DbJobGroupInfo().startTimeAsDateTime());
    }

    void storedGroupsAndItems() {
        DbJobGroupInfo g = group("job/3", Global::sessionId());
        g.visible.set(false);
        g.transferTime.set(2.5);
        const qint64 id = awaitTask(DbJobGroupInfo::insert(g));
        QCOMPARE(selectAll(folder->file(), "SELECT visible, transferTime, bytes FROM JobGroupInfo"),
                 (QList<QStringList>{{"0", "2.5", "0"}}));
        DbJobGroupInfo back = *awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/3"));
        QCOMPARE(back.visible.value(), std::optional<bool>(false));
        // A group that was not stored has no id to look for items by, and gives an empty list
        // instead of an error.
        QVERIFY(awaitTask(DbJobGroupInfo().getTransferredItems()).isEmpty());

        // The later item is inserted first, so finding "early" at the front shows that the items
        // come ordered by their start and not by insertion.
        for (auto [name, start] : {std::pair{"late", "2026-12-15T08:00:05Z"}, std::pair{"early", "2026-12-15T08:00:01Z"}}) {
            DbTransferredItem t = item(name, start);
            t.jobGroupInfoId.set(id);
            awaitTask(DbTransferredItem::insert(t));
        }
        const QList<DbTransferredItem> items = awaitTask(back.getTransferredItems());
        QCOMPARE(items.size(), 2);
        QCOMPARE(*items[0].name.value(), QString("early"));
        QCOMPARE(items[0].checked.value(), std::optional<bool>(true));
        QCOMPARE(selectAll(folder->file(), "SELECT DISTINCT checked FROM TransferredItem"), (QList<QStringList>{{"1"}}));

        back.bytes.set(10);
        QCOMPARE(awaitTask(DbJobGroupInfo::update(back)), 1);
        // Update and delete return the number of rows they touched. With both items gone the table
        // is empty, so the count after the next deletion concerns the item of job/4 alone.
        QCOMPARE(awaitTask(DbTransferredItem::deleteAllByJobGroupInfoDbId(id)), 2);

        // Deleting a group takes its items with it.
        awaitTask(DbJobGroupInfo::storeWithItems(group("job/4", Global::sessionId()), {item("x", "t")}));
        awaitTask(DbJobGroupInfo::deleteByJobGroupIdString("job/4", Global::sessionId()));
        QCOMPARE(selectAll(folder->file(), "SELECT count(*) FROM TransferredItem"), (QList<QStringList>{{"0"}}));
        awaitTask(DbJobGroupInfo::storeWithItems(group("job/5", Global::sessionId()), {item("y", "t")}));
        // The group of job/3 is still stored here beside job/5 and its item; the sum of both
        // counts is 0 only if both tables are empty.
        awaitTask(DbJobGroupInfo::deleteAll());
        QCOMPARE(selectAll(folder->file(), "SELECT (SELECT count(*) FROM JobGroupInfo) + (SELECT count(*) FROM TransferredItem)"),
                 (QList<QStringList>{{"0"}}));
    }

    // A group of the same text stored by an earlier run is not found, and storing this run's keeps it with its
    // items (the engine numbers its jobs anew after a restart).
    void earlierRunsGroupIsKept() {
        awaitTask(DbJobGroupInfo::storeWithItems(group("job/1", "earlier"), {item("old", "t1")}));
        QVERIFY(!awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/1")).has_value());
        const qint64 id = awaitTask(DbJobGroupInfo::storeWithItems(group("job/1", Global::sessionId()), {item("new", "t2")}));
        QCOMPARE(selectAll(folder->file(), "SELECT sessionId FROM JobGroupInfo ORDER BY id"),
                 (QList<QStringList>{{"earlier"}, {Global::sessionId()}}));
        QCOMPARE(selectAll(folder->file(), "SELECT name FROM TransferredItem ORDER BY name"), (QList<QStringList>{{"new"}, {"old"}}));
        // Storing the same group again updates its row and replaces its items.
        DbJobGroupInfo again = group("job/1", Global::sessionId());
        // This group has no id. storeWithItems finds its row by session and group text, returns
        // the same id as before, and swaps "new" for "a" and "b" while "old", the item of the
        // other session, stays.
        again.errors.set(2);
        QCOMPARE(awaitTask(DbJobGroupInfo::storeWithItems(again, {item("a", "t3"), item("b", "t4")})), id);
        QCOMPARE(selectAll(folder->file(), "SELECT errors FROM JobGroupInfo WHERE sessionId != 'earlier'"), (QList<QStringList>{{"2"}}));
        QCOMPARE(selectAll(folder->file(), "SELECT name FROM TransferredItem ORDER BY name"),
                 (QList<QStringList>{{"a"}, {"b"}, {"old"}}));
        // Unlike the lookup by group text, getAll returns the groups of both sessions.
        QCOMPARE(awaitTask(DbJobGroupInfo::getAll()).size(), 2);
    }

    // A plain insert of a job number that an earlier run stored leaves that run's row.
    void insertKeepsEarlierRunsGroup() {
        awaitTask(DbJobGroupInfo::insert(group("job/2", "earlier")));
        awaitTask(DbJobGroupInfo::insert(group("job/2", Global::sessionId())));
        QCOMPARE(selectAll(folder->file(), "SELECT sessionId FROM JobGroupInfo ORDER BY id"),
                 (QList<QStringList>{{"earlier"}, {Global::sessionId()}}));
    }

    void copiedFromALiveGroup() {
        JobGroupInfo live("src:", "", "dst:", "", "job/9", JobGroupType::copy, QDateTime(QDate(2026, 5, 1), QTime(9, 30)), true);
        // The conversion writes nothing, so the result has no id until it is inserted. The type
        // turns into its text, the session comes from the running program, and the start time must
        // survive being written as text and parsed again.
        const DbJobGroupInfo stored = DbJobGroupInfo::fromJobGroupInfo(live);
        QCOMPARE(*stored.jobGroupType.value(), QString("Copy"));
        QCOMPARE(*stored.totalTransfers.value(), qint64(1));
        QCOMPARE(*stored.sessionId.value(), Global::sessionId());
        QCOMPARE(*stored.startTimeAsDateTime(), live.startTime);
        QVERIFY(!stored.id.isSet());
    }
};

// Gives the test a QCoreApplication without a GUI. The moc include below is needed because a class
// with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TestTables)
#include "test_tables.moc"
