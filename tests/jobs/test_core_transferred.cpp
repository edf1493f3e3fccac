// Transferred job groups: merging the engine's transferred lists into a group, storing the group with its
// files in a real database file (also while another connection holds it), loading the stored groups at
// creation, removing and counting.
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/usage_data_collector.h"
#include "db/database.h"
#include "db/db_job_group_info.h"
#include "model/global.h"
#include "model/job_group_manager.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/stub_job_engine.h"

using namespace test_support;

namespace {
// Builds one entry as the engine reports it. "size" and "bytes" are equal, the group stays "job/3"
// whichever job serves the entry, and the two times cover both parsing outcomes: a half second
// with an offset, and text that is no time at all.
Json file(const char* name, qint64 bytes, const char* error = "") {
    return Json{{"name", name}, {"size", bytes}, {"bytes", bytes}, {"error", error}, {"group", "job/3"},
                {"started_at", "2026-03-01T10:00:00.5+01:00"}, {"completed_at", "not a time"}};
}

// Registers a visible sync group under "job/<id>" and then fetches it, since a notifier call for
// that id needs a group to merge into. Tests keep the returned reference and change its fields
// directly to shape what gets stored next.
JobGroupInfoRef liveGroup(qint64 jobId) {
    awaitTask(jobGroupManager().addOrUpdateJobGroupInfo("/dst", true, QStringLiteral("job/%1").arg(jobId), JobGroupType::sync,
                                                        "/src", QDateTime::currentDateTime()));
    return awaitTask(jobGroupManager().getJobGroupInfo(QStringLiteral("job/%1").arg(jobId)));
}

// A row as a previous run would have left it. The size and transfer counters differ from one
// another (7, 9, 2, 3), so a load that swapped two columns would show up in the comparisons.
DbJobGroupInfo storedRow(const QString& name, bool visible, const QString& start) {
    DbJobGroupInfo r;
    r.sessionId.set(QStringLiteral("earlier1"));
    r.jobGroupIdString.set(name);
    r.srcRemote.set(QStringLiteral("src:"));
    r.dstRemote.set(QStringLiteral("dst:"));
    r.jobGroupType.set(QStringLiteral("Copy"));
    r.startTime.set(start);
    r.bytes.set(7);
    r.totalBytes.set(9);
    r.transfers.set(2);
    r.totalTransfers.set(3);
    r.transferTime.set(1.5);
    r.errors.set(1);
    r.visible.set(visible);
    return r;
}
}  // namespace

// Runs the notifier against a stub engine and a database file that are new for each test and data
// row. The job group manager and the usage collector are reached through global accessors and
// outlive a test, so init() has to reset them.
class TestCoreTransferred : public QObject {
    Q_OBJECT
    std::unique_ptr<db_fixture::Folder> folder;
    std::unique_ptr<StubJobEngine> engine;

    // Creating the notifier starts its load of the stored groups, and this waits until that load
    // is done. Rows that a test expects to see loaded must therefore be inserted before the call.
    std::unique_ptr<CoreTransferredNotifier> made() {
        auto n = std::make_unique<CoreTransferredNotifier>();
        // QVERIFY leaves the enclosing function with a plain return, which would not compile in a
        // function that returns a pointer, hence the void lambda. On a timeout the test is marked
        // failed but the notifier is still returned.
        [&] { QVERIFY(waitUntil([&] { return n->isLoaded(); })); }();
        return n;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Qt Test calls this before each test function and each data row. Emptying the manager at the
    // end keeps a group such as "job/3" of one test from being found by the next.
    void init() {
        folder = std::make_unique<db_fixture::Folder>();
        engine = std::make_unique<StubJobEngine>();
        app_wiring::resetForTests();
        engine->stub.select();
        UsageDataCollector::resetForTests({});
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
    }
    // Called after the test function has returned, so notifiers held in its local variables are
    // already gone when the engine and the database folder go.
    void cleanup() {
        engine.reset();
        folder.reset();
    }

    void fileExtensionCounts_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("counts");
        // Only the part after the last dot counts, in lower case: "archive.TAR.GZ" and "b.gz" both
        // give gz, hence gz=2, and "c.Txt" gives txt=1.
        QTest::newRow("last part, lower case") << QStringList{"archive.TAR.GZ", "b.gz", "c.Txt"} << "gz=2 txt=1";
        // A trailing dot leaves nothing behind it, so "ends." is counted together with "README".
        // The bracketed label comes first because "(" sorts before letters.
        QTest::newRow("no extension") << QStringList{"README", "ends.", "x.md"} << "(no ext)=2 md=1";
        // The leading dot is treated like any other dot, so the whole rest of the name is the
        // extension.
        QTest::newRow("dot file") << QStringList{".bashrc"} << "bashrc=1";
        QTest::newRow("nothing") << QStringList{} << "";
    }
    void fileExtensionCounts() {
        QFETCH(QStringList, names);
        QFETCH(QString, counts);
        JobGroupInfo g("s", "", "d", "", "job/1", JobGroupType::sync, QDateTime::currentDateTime(), true);
        for (const QString& n : names) {
            TransferredItem item;
            item.name = n;
            g.transferred.insert(n, item);
        }
        g.transferred.insert("(none)", TransferredItem{});  // a file without a name is left out
        // QMap iterates in key order, so the joined text is the same on each run and can be
        // compared as one string.
        QStringList got;
        const QMap<QString, int> map = CoreTransferredNotifier::collectFileExtensionOccurrences(g);
        for (auto it = map.begin(); it != map.end(); ++it) got << it.key() + "=" + QString::number(it.value());
        QCOMPARE(got.join(' '), counts);
    }

    void storingTwiceUpdatesTheRowAndReplacesItsFiles() {
        auto holder = made();
        const JobGroupInfoRef g = liveGroup(3);
        engine->job(3).transferred = Json::array({file("a.txt", 5), file("b.bin", 6, "write failed")});
        // With saveToDatabase the awaited call covers the write as well, so the row can be read
        // right after it.
        awaitTask(holder->coreTransferred(3, {.saveToDatabase = true}));
        const auto first = awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/3"));
        QVERIFY(first);
        QCOMPARE(first->sessionId.valueOr(""), Global::sessionId());
        QCOMPARE(first->jobGroupType.valueOr(""), QString("Sync"));
        QList<DbTransferredItem> items = awaitTask(first->getTransferredItems());
        QCOMPARE(items.size(), 2);
        // The time is stored with its fraction padded to milliseconds (.5 becomes .500) and with
        // its own offset, not converted to UTC.
        QCOMPARE(items[0].started_at.valueOr(""), QString("2026-03-01T10:00:00.500+01:00"));
        QVERIFY(items[0].completed_at.isNull());  // not a time: left out
        // Of the two files only b.bin carries an error text; an empty one does not count.
        QCOMPARE(holder->countErrorsForJob(3), 1);

        // The usage event carries the extensions of the files (by their numeric ids).
        const QList<Json> queued = UsageDataCollector::instance().queued();
        QVERIFY(!queued.isEmpty());
        QCOMPARE(fromStd(queued.last().value("event", std::string())), QString("sync_ext_stat"));
        QCOMPARE(queued.last()["parameters"].size(), std::size_t(2));  // txt and bin

        // The engine now reports a.txt alone, with 50 bytes instead of 5. Merging goes by name, so
        // a.txt is updated and b.bin stays in the group although it is absent from this list.
        engine->job(3).transferred = Json::array({file("a.txt", 50)});
        // Changed on the live group itself (50 + 6), which shows that a second store writes the
        // group's current counters.
        g->totalBytes = 56;
        awaitTask(holder->coreTransferred(3, {.saveToDatabase = true}));
        const auto second = awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/3"));
        // The same id means that the existing row was updated, not joined by a second one for
        // "job/3".
        QCOMPARE(second->id.value(), first->id.value());
        QCOMPARE(second->totalBytes.valueOr(0), qint64(56));
        items = awaitTask(second->getTransferredItems());
        // The merged group has two files. Had the second store added its files to the earlier
        // ones, there would be four rows here.
        QCOMPARE(items.size(), 2);
        QCOMPARE(db_fixture::selectAll(folder->file(), "SELECT name, bytes FROM TransferredItem ORDER BY name"),
                 (QList<QStringList>{{"a.txt", "50"}, {"b.bin", "6"}}));
        QCOMPARE(holder->state().size(), 1);
        QCOMPARE(holder->state()[0], g);
    }

    // The files keep the order in which the engine reported them, in the group and in the stored rows; a
    // file reported again keeps its place.
    void filesKeepTheEngineOrder() {
        auto holder = made();
        const JobGroupInfoRef g = liveGroup(3);
        // The names are deliberately out of alphabetical order, so a container or query that sorts
        // by name would fail the comparisons below.
        engine->job(3).transferred = Json::array({file("z.bin", 1), file("b.txt", 2)});
        awaitTask(holder->coreTransferred(3));
        // z.bin comes again with an error: its entry takes the new text but stays first. m.txt is
        // new and goes to the end, although by name it would fall between the other two.
        engine->job(3).transferred = Json::array({file("z.bin", 1, "retried"), file("b.txt", 2), file("m.txt", 3)});
        awaitTask(holder->coreTransferred(3, {.saveToDatabase = true}));
        QStringList names;
        for (const TransferredItem& t : g->transferred) names << t.name.value_or("") + "/" + t.error.value_or("");
        QCOMPARE(names, (QStringList{"z.bin/retried", "b.txt/", "m.txt/"}));
        // Ids grow with each insert, so ordering by id shows the order in which the files were
        // written.
        QCOMPARE(db_fixture::selectAll(folder->file(), "SELECT name FROM TransferredItem ORDER BY id"),
                 (QList<QStringList>{{"z.bin"}, {"b.txt"}, {"m.txt"}}));
    }

    void aGroupWithoutFilesIsStoredAndCountsNoExtension() {
        auto holder = made();
        // The reference is not needed here; registering the group is enough for the store to find
        // it. The stub's list for job 4 is left as it is, without files.
        liveGroup(4);
        awaitTask(holder->coreTransferred(4, {.saveToDatabase = true}));
        const auto stored = awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/4"));
        QVERIFY(stored);
        QVERIFY(awaitTask(stored->getTransferredItems()).isEmpty());
        QVERIFY(waitUntil([] {
            const QList<Json> q = UsageDataCollector::instance().queued();
            return !q.isEmpty() && q.last().value("event", std::string()) == "sync_ext_stat";
        }));
        const Json last = UsageDataCollector::instance().queued().last();
        // Both forms of "no extensions" are accepted: an event without the parameters key and one
        // with an empty value.
        QVERIFY(!last.contains("parameters") || last["parameters"].empty());
    }

    void anUnknownJobChangesNothing() {
        auto holder = made();
        // The engine knows job 9 and has a file for it, but no group was registered through
        // liveGroup(). Without a group there is nothing to merge into, so neither the list nor the
        // database changes.
        engine->job(9).transferred = Json::array({file("a.txt", 5)});
        awaitTask(holder->coreTransferred(9, {.saveToDatabase = true}));
        QVERIFY(holder->state().isEmpty());
        QVERIFY(!awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/9")));
    }

    // At creation the visible stored groups of every run come back with their counters, newest first; a
    // group named otherwise goes to the job group manager only.
    void storedGroupsAreLoadedAtCreation() {
        // The oldest group is inserted first, so the expected order, job/8 before job/7, can't
        // come from the insertion order. The returned id ties the file below to this row.
        const qint64 older = awaitTask(DbJobGroupInfo::insert(storedRow("job/7", true, "2026-01-01T08:00:00.000")));
        awaitTask(DbJobGroupInfo::insert(storedRow("job/8", true, "2026-02-01T08:00:00.000")));
        // Hidden and newer than the two job groups above: if visibility were ignored, it would
        // turn up ahead of them.
        awaitTask(DbJobGroupInfo::insert(storedRow("job/9", false, "2026-03-01T08:00:00.000")));
        awaitTask(DbJobGroupInfo::insert(storedRow("weird", true, "2026-03-01T08:00:00.000")));
        DbTransferredItem item;
        item.jobGroupInfoId.set(older);
        item.name.set(QStringLiteral("x.txt"));
        item.bytes.set(7);
        item.error.set(QStringLiteral(""));
        item.started_at.set(QStringLiteral("2026-01-01T08:00:01.000"));
        item.original_group_field.set(QStringLiteral("job/7"));
        awaitTask(DbTransferredItem::insert(item));

        auto holder = made();
        const QList<JobGroupInfoRef> list = holder->state();
        // Of the four rows, job/9 drops out as hidden and "weird" because its name is not of the
        // form job/<number>.
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0]->jobGroupIdString, QString("job/8"));
        const JobGroupInfoRef g = list[1];
        QCOMPARE(g->jobGroupIdString, QString("job/7"));
        QCOMPARE(g->jobGroupType, JobGroupType::copy);
        QCOMPARE(g->bytes, qint64(7));
        QCOMPARE(g->totalBytes, qint64(9));
        QCOMPARE(g->transfers, qint64(2));
        QCOMPARE(g->totalTransfers, qint64(3));
        QCOMPARE(g->transferTime, 1.5);
        QCOMPARE(g->errors, qint64(1));
        // storedRow() sets no speed, and a group that is over starts again at zero.
        QCOMPARE(g->speed, 0.0);
        QVERIFY(g->finished && g->visible && !g->isExpanded);
        QCOMPARE(g->sessionId, QString("earlier1"));
        QCOMPARE(g->transferred.size(), 1);
        QCOMPARE(*g->transferred["x.txt"].bytes, qint64(7));
        QCOMPARE(*g->transferred["x.txt"].group, QString("job/7"));
        // The two rows left out of the list differ here: "weird" is known to the manager, while
        // the hidden job/9 is not loaded even there.
        QVERIFY(awaitTask(jobGroupManager().getJobGroupInfo("weird")));
        QVERIFY(!awaitTask(jobGroupManager().getJobGroupInfo("job/9")));

        // A live group of the same name takes the stored one's place and fold state.
        const JobGroupInfoRef live = liveGroup(7);
        awaitTask(holder->coreTransferred(7));
        QCOMPARE(holder->state().size(), 2);
        // The live group sits at the index the stored one had, so a group does not jump in the
        // list when its job reports again.
        QCOMPARE(holder->state()[1], live);
        QVERIFY(!live->isExpanded);

        holder->toggleExpand(7);
        QVERIFY(live->isExpanded);
        // Job 5 has no group in the list, which counts as no errors.
        QCOMPARE(holder->countErrorsForJob(5), 0);
    }

    // A group keeps why it ended through a restart: one that was cancelled or stopped on quit reads so again
    // (not as an error), one that failed keeps the engine's reason, one that went well reads well.
    void aStoredGroupKeepsWhyItEnded_data() {
        // An absent value means that the job did not fail, while an empty text means that it
        // failed without a reason. The two must stay distinct through the database.
        QTest::addColumn<std::optional<QString>>("failure");
        QTest::addColumn<qint64>("errors");
        QTest::addColumn<bool>("stoppedOnQuit");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<std::optional<QString>>("failureAfter");
        // How the job ended was not known (the engine forgot it, or stopped answering).
        QTest::addColumn<bool>("lost");
        const std::optional<QString> none;
        const std::optional<QString> cancel = QStringLiteral("context canceled");
        const std::optional<QString> forgotten = QStringLiteral("The engine no longer knows how this job ended");
        QTest::newRow("success") << none << qint64(0) << false << "success" << none << false;
        // The cancel reason outranks the error counter: one error is counted, yet the outcome is
        // "cancelled". The next row differs only in stoppedOnQuit, which alone turns it into
        // "stopped".
        QTest::newRow("cancelled by the user") << cancel << qint64(1) << false << "cancelled" << cancel << false;
        QTest::newRow("stopped on quit") << cancel << qint64(1) << true << "stopped" << cancel << false;
        QTest::newRow("failed with the engine's reason") << std::optional<QString>("directory not found") << qint64(0)
                                                          << false << "error" << std::optional<QString>("directory not found") << false;
        QTest::newRow("failed without a reason") << std::optional<QString>("") << qint64(0) << false << "error"
                                                  << std::optional<QString>("") << false;
        // Without a failure text the counter decides, so two errors are enough for "error".
        QTest::newRow("counted errors") << none << qint64(2) << false << "error" << none << false;
        // A lost ending reads "unknown" only while no error is counted; with one error, as in the
        // next row, it is stored as "error" and keeps its failure text.
        QTest::newRow("not known, no file failed") << forgotten << qint64(0) << false << "unknown" << forgotten << true;
        QTest::newRow("not known, a file failed") << forgotten << qint64(1) << false << "error" << forgotten << true;
    }
    void aStoredGroupKeepsWhyItEnded() {
        QFETCH(std::optional<QString>, failure);
        QFETCH(qint64, errors);
        QFETCH(bool, stoppedOnQuit);
        QFETCH(QString, outcome);
        QFETCH(std::optional<QString>, failureAfter);
        QFETCH(bool, lost);
        auto holder = made();
        const JobGroupInfoRef g = liveGroup(6);
        g->finished = true;
        g->failure = failure;
        g->errors = errors;
        g->stoppedOnQuit = stoppedOnQuit;
        g->outcomeLost = lost;
        // The file's error follows the row: none when no error is counted, a real write error for
        // a lost job, otherwise the text of a cancelled transfer.
        const char* fileError = !errors ? "" : lost ? "write failed" : "context canceled";
        engine->job(6).transferred = Json::array({file("a.txt", 12, fileError)});
        awaitTask(holder->coreTransferred(6, {.saveToDatabase = true}));
        QCOMPARE(db_fixture::selectAll(folder->file(), "SELECT outcome FROM JobGroupInfo"), (QList<QStringList>{{outcome}}));

        // Stands in for a restart: the live groups are dropped while the database file stays, so
        // what the next notifier shows must come from the stored row.
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        auto again = made();
        QCOMPARE(again->state().size(), 1);
        const JobGroupInfoRef loaded = again->state()[0];
        QCOMPARE(loaded->failure, failureAfter);
        QCOMPARE(loaded->stoppedOnQuit, stoppedOnQuit);
        // The counter is restored from the group's row, not recounted from its files: "counted
        // errors" comes back as 2 although one file is stored.
        QCOMPARE(loaded->errors, errors);
        // With errors counted the left side is false whatever the flag says, matching a stored
        // outcome of "error"; it must be true just for the "unknown" row.
        QCOMPARE(loaded->outcomeLost && loaded->errors == 0, outcome == "unknown");
    }

    // What the list shows of a job's end never waits for the database: another program holds it in an
    // exclusive transaction while a finished group is stored; the group shows at once, marked as not recorded
    // once the write gave up, and is stored when the database is free.
    void aFinishedGroupShowsAtOnceWhileTheDatabaseIsHeld() {
        // Created before the hold begins, because loading the stored groups needs the database
        // too.
        auto holder = made();
        CoreTransferredNotifier::setStoreRetryForTests(std::chrono::milliseconds(300));
        const JobGroupInfoRef g = liveGroup(8);
        g->finished = true;
        engine->job(8).transferred = Json::array({file("a.txt", 12)});
        {
            db_fixture::DatabaseHold held(folder->file());
            QVERIFY2(held.take(), qPrintable(held.error()));
            QElapsedTimer clock;
            clock.start();
            // Shared with the coroutine, which may still be running and write to it after a failed
            // check has left this block.
            auto done = std::make_shared<bool>(false);
            // Takes its inputs as parameters and captures nothing: parameters are copied into the
            // coroutine's frame, while captures live in the lambda object and would be gone if
            // that object ended before the coroutine.
            auto store = [](CoreTransferredNotifier* h, std::shared_ptr<bool> out) -> QCoro::Task<void> {
                co_await h->coreTransferred(8, {.saveToDatabase = true});
                *out = true;
            };
            // Started without waiting for it, since awaiting the store would hold the test until
            // the write is over and leave no chance to look at the list in between.
            task::startDetached(store(holder.get(), done), "storing");
            const auto shown = [&] {
                return std::any_of(holder->state().cbegin(), holder->state().cend(),
                                   [](const JobGroupInfoRef& e) { return e->jobGroupIdString == "job/8" && e->finished; });
            };
            QVERIFY(waitUntil(shown, 3000));
            QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
            QVERIFY(!*done);  // the write still waits for the database
            // The mark is set only after the write has used up its busy timeout, so the wait has
            // to be longer than that timeout.
            QVERIFY(waitUntil([&] { return g->recordPending; }, Database::kBusyTimeoutMs + 10000));
            QVERIFY(held.release());
        }
        // No further coreTransferred() call is made; the pending group is retried without one, and
        // the mark is cleared once its row is written.
        QVERIFY(waitUntil([&] { return !g->recordPending; }, 10000));
        QCOMPARE(db_fixture::selectAll(folder->file(), "SELECT outcome FROM JobGroupInfo"), (QList<QStringList>{{"success"}}));
    }

    void removingAGroupDeletesItsStoredRow() {
        auto holder = made();
        const JobGroupInfoRef g = liveGroup(5);
        g->totalBytes = 12;
        g->transferTime = 2.25;
        engine->job(5).transferred = Json::array({file("a.txt", 12)});
        awaitTask(holder->coreTransferred(5, {.saveToDatabase = true}));

        // After a restart the stored group shows what was stored.
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        auto again = made();
        QCOMPARE(again->state().size(), 1);
        QCOMPARE(again->state()[0]->totalBytes, qint64(12));
        QCOMPARE(again->state()[0]->transferTime, 2.25);

        // The number is a job id: the whole group goes, along with its files, not a single file.
        awaitTask(again->removeTransferredItem(5));
        QVERIFY(again->state().isEmpty());
        // Polled, as the list is already empty when the call returns but the row and the manager's
        // entry may go a little later.
        QVERIFY(waitUntil([] { return !awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/5")).has_value(); }));
        QVERIFY(waitUntil([] { return !awaitTask(jobGroupManager().getJobGroupInfo("job/5")); }));
        QCOMPARE(db_fixture::selectAll(folder->file(), "SELECT COUNT(*) FROM TransferredItem"), (QList<QStringList>{{"0"}}));
    }
};

// QTEST_GUILESS_MAIN sets up a QCoreApplication, whose event loop is enough for the coroutines and
// timers here, so the test needs no display.
QTEST_GUILESS_MAIN(TestCoreTransferred)
#include "test_core_transferred.moc"
