// Job groups and per-job statistics.
#include <QTest>

#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "model/global.h"
#include "model/job_group_manager.h"
#include "support/await_task.h"
#include "support/notice_counter.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "util/user_notice.h"

using namespace test_support;

namespace {
// Checks how a job group takes in the engine's statistics and what CoreStatsNotifier does with
// them. The early tests hand parsed replies straight to a JobGroupInfo; the later ones fetch
// core/stats from a real engine or a stub through the notifier, which keeps its own entries and
// updates the group registered as "job/" plus the job's id. A job has to be added to the notifier
// before coreStat leaves an entry for it. The group manager, the root state reference and the
// notice presenter are shared between tests, so init puts them back to a known state.
JobGroupInfo makeGroup(JobGroupType type, QDateTime start = QDateTime::currentDateTime().addSecs(-3)) {
    return JobGroupInfo("src:", "", "dst:", "", "job/1", type, start, true);
}
StatsItem stats(const Json& j) { return StatsItem::fromJson(j); }
}  // namespace

class TestJobGroups : public QObject {
    Q_OBJECT
    NoticeCounter presenter;

private slots:
    // The presenter is a member installed by address, so cleanupTestCase withdraws it before this
    // object goes.
    void initTestCase() { user_notice::install(&presenter); }
    void cleanupTestCase() { user_notice::install(nullptr); }
    void init() {
        // Assigning a fresh value clears the recorded notices while the installed address stays
        // valid.
        presenter = NoticeCounter{};
        app_wiring::resetForTests();
        root_state::setRootStateRef(nullptr, nullptr);
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
    }

    void displayNames() {
        QStringList names;
        for (JobGroupType t : job_group_type::values()) names << job_group_type::displayName(t);
        // The names are compared as a list, so this also fixes the order in which values() returns
        // the types.
        QCOMPARE(names, (QStringList{"None", "Copy", "Move", "Download", "Delete", "Sync", "New Folder", "Rename", "Upload"}));
        QVERIFY(job_group_type::showProgress("Sync") && job_group_type::showProgress("Upload"));
        // The lookup goes by the exact display name: "Sync" shows progress, lower-case "sync" does
        // not.
        QVERIFY(!job_group_type::showProgress("Delete") && !job_group_type::showProgress("sync"));
        // A copy group starts out expecting one transfer, a move group none.
        QCOMPARE(makeGroup(JobGroupType::copy).totalTransfers, qint64(1));
        QCOMPARE(makeGroup(JobGroupType::move).totalTransfers, qint64(0));
        QCOMPARE(makeGroup(JobGroupType::move).sessionId, Global::sessionId());
    }

    void updateStats_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("transferTimeBefore");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("expected");  // bytes totalBytes transfers totalTransfers errors transferTime
        // A transfer time in the reply wins over the elapsed time: 4.5 is taken and 9 ignored.
        QTest::newRow("own transfer time") << int(JobGroupType::sync) << 0.0
                                           << R"({"bytes":200,"totalBytes":500,"transfers":2,"totalTransfers":5,"errors":1,"transferTime":4.5,"elapsedTime":9})"
                                           << "200 500 2 5 1 4.5";
        // With 500 of 500 bytes done and no transfer time, the time is measured from the group's
        // start. makeGroup puts that three seconds back, hence about 3 and not the elapsed 9.
        QTest::newRow("complete: from the start time") << int(JobGroupType::sync) << 0.0
                                                       << R"({"bytes":500,"totalBytes":500,"transferTime":0,"elapsedTime":9})"
                                                       << "500 500 0 0 0 ~3";
        // Same reply, but a time already recorded is not measured again, so a finished job's time
        // does not grow with later readings.
        QTest::newRow("complete: kept when set") << int(JobGroupType::sync) << 7.0
                                                 << R"({"bytes":500,"totalBytes":500,"transferTime":0,"elapsedTime":9})"
                                                 << "500 500 0 0 0 7";
        // At 200 of 500 bytes the job is still running, so the engine's elapsed time stands in for
        // the missing transfer time.
        QTest::newRow("running: elapsed time") << int(JobGroupType::sync) << 0.0
                                               << R"({"bytes":200,"totalBytes":500,"transferTime":0,"elapsedTime":12.5})"
                                               << "200 500 0 0 0 12.5";
        // An empty reply leaves the counters at zero and does not wipe the recorded time.
        QTest::newRow("nothing: unchanged") << int(JobGroupType::sync) << 3.0 << R"({})" << "0 0 0 0 0 3";
        // A delete group uses the fields differently: the 4 deleted files go to transfers and the
        // 2 deleted folders to totalBytes. The reply's own transfers (9) and totalBytes (100) are
        // not used.
        QTest::newRow("delete group") << int(JobGroupType::delete_) << 0.0
                                      << R"({"deletes":4,"deletedDirs":2,"transfers":9,"totalBytes":100})"
                                      << "0 2 4 0 0 0";
    }
    void updateStats() {
        QFETCH(int, type);
        QFETCH(double, transferTimeBefore);
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        JobGroupInfo g = makeGroup(JobGroupType(type));
        // Zeroed so that the total compared below comes from the reply and not from the starting
        // value of the type.
        g.totalTransfers = 0;
        g.transferTime = transferTimeBefore;
        g.updateStats(stats(parseJson(reply)));
        const QStringList want = expected.split(' ');
        QCOMPARE(QString::number(g.bytes), want[0]);
        QCOMPARE(QString::number(g.totalBytes), want[1]);
        QCOMPARE(QString::number(g.transfers), want[2]);
        QCOMPARE(QString::number(g.totalTransfers), want[3]);
        QCOMPARE(QString::number(g.errors), want[4]);
        // A leading "~" allows for the clock running on during the test: "~3" accepts values
        // between 2 and 4.
        if (want[5].startsWith('~')) QVERIFY(qAbs(g.transferTime - want[5].mid(1).toDouble()) < 1.0);
        else QCOMPARE(g.transferTime, want[5].toDouble());
    }

    // The engine's totals shrink to what was done once a job is stopped: a job that ended without success
    // keeps the largest totals it had (the measured replies of a copy stopped at half of its 4 MB file); one
    // that ended well takes the engine's last totals.
    void stoppedJobKeepsItsTotals_data() {
        QTest::addColumn<QString>("failure");  // "-": none
        QTest::addColumn<QString>("expected");  // bytes totalBytes transfers totalTransfers
        // Bytes and transfers follow the last reply (2061288 and 1), while the totals stay at the
        // largest seen, 4001000 and 2.
        QTest::newRow("stopped") << "context canceled" << "2061288 4001000 1 2";
        QTest::newRow("ended well") << "-" << "2061288 2061288 1 1";
    }
    void stoppedJobKeepsItsTotals() {
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        JobGroupInfo g = makeGroup(JobGroupType::copy);
        g.updateStats(stats(parseJson(QByteArray(R"({"bytes":2028520,"totalBytes":4001000,"transfers":1,"totalTransfers":2})"))));
        // A reply read just after the stop, while the job still counts as running, and the last one.
        g.updateStats(stats(parseJson(QByteArray(R"({"bytes":2061288,"totalBytes":2061288,"transfers":1,"totalTransfers":1})"))));
        // The end and its reason have to be set before the last update, since that update decides
        // between the largest totals and the engine's last ones. The reply before it has already
        // shrunk the totals, so the group must still know the earlier, larger ones.
        g.finished = true;
        if (failure != "-") g.failure = failure;
        g.updateStats(stats(parseJson(QByteArray(R"({"bytes":2061288,"totalBytes":2061288,"transfers":1,"totalTransfers":1})"))));
        const QStringList want = expected.split(' ');
        QCOMPARE(QString::number(g.bytes), want[0]);
        QCOMPARE(QString::number(g.totalBytes), want[1]);
        QCOMPARE(QString::number(g.transfers), want[2]);
        QCOMPARE(QString::number(g.totalTransfers), want[3]);
    }

    void filesInFlight() {
        JobGroupInfo g = makeGroup(JobGroupType::sync);
        // A file already recorded as transferred is not listed as in flight again: the reply names
        // three files, and two remain.
        g.transferred.insert("done.txt", TransferredItem{});
        const Json reply = parseJson(QByteArray(R"({"transferring":[{"name":"a.txt","size":10,"bytes":3,"group":"job/1"},)"
                                                R"({"name":"done.txt","size":1},{"name":"b.txt","size":5}]})"));
        g.updateStats(stats(reply));
        QCOMPARE(g.transferring.size(), 2);
        QCOMPARE(*g.transferring[0].name, QString("b.txt"));  // newest first
        QCOMPARE(*g.transferring[1].name, QString("a.txt"));
        // Fields absent from the reply are filled in, the error with an empty text and the checked
        // mark with false, so reading them here is valid.
        QCOMPARE(*g.transferring[1].error, QString());
        QCOMPARE(*g.transferring[1].checked, false);
        QCOMPARE(*g.transferring[1].group, QString("job/1"));
        const QString firstStart = *g.transferring[1].started_at;
        // Lets the clock move on, so that the completion time set below is later than the start
        // time.
        QTest::qWait(5);
        TransferredItem again;
        again.name = "a.txt";
        again.bytes = 8;
        again.started_at = "later";
        // A second item of the same name updates the entry in place: the bytes go from 3 to 8 and
        // a completion time is set, but the first start time is kept and "later" is dropped.
        g.addTransferredItem(again);
        QCOMPARE(g.transferring.size(), 2);
        QCOMPARE(*g.transferring[1].bytes, qint64(8));
        QCOMPARE(*g.transferring[1].started_at, firstStart);
        QVERIFY(*g.transferring[1].completed_at > firstStart);
        g.addTransferredItem(TransferredItem{});  // no name
        QCOMPARE(g.transferring.size(), 2);
    }

    // A job that ended without success lists its files still in flight as failed, with the bytes last read of
    // them, and counts what its records show; a job that ended well, or a delete, keeps its figures.
    void filesInFlightOfAnEndedJob_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("failure");  // "-": none
        QTest::addColumn<bool>("engineGone");
        QTest::addColumn<QString>("listed");    // name:error:bytes of every record, by name
        QTest::addColumn<QString>("expected");  // transfers errors totalTransfers
        const int sync = int(JobGroupType::sync);
        // After a good end a.txt and b.txt are not recorded, although the last reply still had
        // them in flight, and the counts stay as the reply gave them.
        QTest::newRow("ended well") << sync << "-" << false << "done.txt::4" << "3 0 10";
        // The two files in flight are recorded with the job's failure as their error and raise the
        // errors from 0 to 2. The transfers stay at the engine's 3.
        QTest::newRow("failed, engine answers") << sync << "boom" << false
                                                << "a.txt:boom:3 b.txt:boom:0 done.txt::4" << "3 2 10";
        // Without an engine the count comes from the records: done.txt is the one file without an
        // error, so transfers drops from 3 to 1. The total of 10 stays.
        QTest::newRow("engine gone: the listed files count") << sync << "The engine stopped while the job ran." << true
                                                             << "a.txt:The engine stopped while the job ran.:3 "
                                                                "b.txt:The engine stopped while the job ran.:0 done.txt::4"
                                                             << "1 2 10";
        // An empty failure text still means the job failed, unlike "-", which leaves the failure
        // unset. The files then get the plain text "Error".
        QTest::newRow("no reason given") << sync << "" << true << "a.txt:Error:3 b.txt:Error:0 done.txt::4" << "1 2 10";
        // The files are recorded as failed here too, but the counts are left alone. Transfers is 0
        // because a delete group counts deletes, and the reply has none.
        QTest::newRow("a delete keeps its counts") << int(JobGroupType::delete_) << "boom" << true
                                                   << "a.txt:boom:3 b.txt:boom:0 done.txt::4" << "0 0 10";
    }
    void filesInFlightOfAnEndedJob() {
        QFETCH(int, type);
        QFETCH(QString, failure);
        QFETCH(bool, engineGone);
        QFETCH(QString, listed);
        QFETCH(QString, expected);
        JobGroupInfo g = makeGroup(JobGroupType(type));
        g.updateStats(stats(parseJson(QByteArray(
            R"({"transfers":3,"totalTransfers":10,"transferring":[{"name":"a.txt","size":10,"bytes":3},)"
            R"({"name":"b.txt","size":5,"bytes":0}]})"))));
        TransferredItem done;
        done.name = "done.txt";
        done.error = "";
        done.size = 4;
        done.bytes = 4;
        g.transferred.insert("done.txt", done);
        g.finished = true;
        if (failure != "-") g.failure = failure;
        g.endFilesInFlight(engineGone);
        QStringList records;
        // A missing byte count prints as -1, which keeps it apart from a real 0 such as that of
        // b.txt.
        for (const TransferredItem& t : g.transferred)
            records << QStringLiteral("%1:%2:%3").arg(t.name.value_or(""), t.error.value_or(""), QString::number(t.bytes.value_or(-1)));
        // Sorted by the leading name, so the comparison does not depend on the order of the
        // container.
        records.sort();
        QCOMPARE(records.join(' '), listed);
        QCOMPARE(QStringLiteral("%1 %2 %3").arg(g.transfers).arg(g.errors).arg(g.totalTransfers), expected);
    }

    void transferTimeDisplay_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00:00";
        QTest::newRow("negative") << -5.0 << "00:00:00";
        // 3725 whole seconds are 1 hour, 2 minutes and 5 seconds; the .9 is cut off, not rounded
        // up.
        QTest::newRow("fraction dropped") << 3725.9 << "01:02:05";
        // Hours do not roll over into days and may take more than two digits: 360000 / 3600 = 100.
        QTest::newRow("hundred hours") << 360000.0 << "100:00:00";
    }
    void transferTimeDisplay() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        JobGroupInfo g = makeGroup(JobGroupType::sync);
        g.transferTime = seconds;
        QCOMPARE(g.transferTimeDisplay(), text);
    }

    void manager() {
        JobGroupManager& m = jobGroupManager();
        awaitTask(m.addOrUpdateJobGroupInfo("dst:", false, "job/5", JobGroupType::copy, "src:", QDateTime::currentDateTime()));
        JobGroupInfoRef g = awaitTask(m.getJobGroupInfo("job/5"));
        QVERIFY(g);
        QCOMPARE(g->totalTransfers, qint64(1));
        QCOMPARE(g->visible, false);
        // The lookup without waiting must return the same group as the awaited one, not a copy.
        QCOMPARE(m.getJobGroupInfoNoWait("job/5"), g);
        awaitTask(m.addOrUpdateJobGroupInfo("dst:", true, "job/5", JobGroupType::move, "src:", QDateTime::currentDateTime()));
        QVERIFY(awaitTask(m.getJobGroupInfo("job/5")) != g);  // a fresh group replaces the old one
        awaitTask(m.removeJobGroupInfo("job/5"));
        QVERIFY(!awaitTask(m.getJobGroupInfo("job/5")));
    }

    // Statistics of a real job: published, folded into the group, the job-error dialog at most once.
    void statisticsOfARealJob() {
        RcloneEngine engine;
        engine.start();
        engine.select();
        // With _async the engine answers at once with a job id, so the call itself succeeds and
        // the missing source shows up later as a failed job.
        const auto [status, started] = engine.call("sync/copy", Json{{"srcFs", toStd(engine.dataDir() + "/nothing")},
                                                                     {"dstFs", toStd(engine.dataDir() + "/out")},
                                                                     {"_async", true}});
        QCOMPARE(status, 200);
        const qint64 jobId = started["jobid"].get<qint64>();
        // The job fails (its source does not exist) before its statistics are read.
        QVERIFY(waitUntil([&] { return engine.call("job/status", Json{{"jobid", jobId}}).second.value("finished", false); }));

        StateScope root;
        QObject context;
        root_state::setRootStateRef(&root, &context);
        CoreStatsNotifier* notifier = root.read(coreStatsProvider);
        awaitTask(jobGroupManager().addOrUpdateJobGroupInfo("out", true, QStringLiteral("job/%1").arg(jobId),
                                                            JobGroupType::copy, "nothing", QDateTime::currentDateTime()));
        // The group exists but the job has not been added to the notifier, so this reading must
        // not create an entry.
        awaitTask(notifier->coreStat(jobId));
        QVERIFY(notifier->state().isEmpty());  // not monitored

        notifier->addJob(jobId);
        awaitTask(notifier->coreStat(jobId));
        QCOMPARE(notifier->state().size(), 1);
        QVERIFY(notifier->state()[0].stats.bytes.has_value());
        QVERIFY(jobGroupManager().getJobGroupInfoNoWait(QStringLiteral("job/%1").arg(jobId)));

        // A new entry starts expanded, so one toggle folds it. The next reading replaces the
        // statistics and must leave that choice alone.
        notifier->toggleExpand(jobId);
        awaitTask(notifier->coreStat(jobId));
        QCOMPARE(notifier->state().size(), 1);
        QCOMPARE(notifier->state()[0].isExpanded, false);  // kept across updates

        awaitTask(notifier->removeJob(jobId));
        QVERIFY(notifier->state().isEmpty());
        // A reading after the removal must not bring the entry back.
        awaitTask(notifier->coreStat(jobId));
        QVERIFY(notifier->state().isEmpty());
        root_state::setRootStateRef(nullptr, nullptr);
    }

    // Errors in the statistics open the job-error dialog on the main page, once per group.
    void jobErrorDialogOnce() {
        StubEngine stub;
        stub.select();
        stub.on("core/stats", StubResponse{.body = R"({"bytes":1,"errors":2})"});
        StateScope root;
        QObject context;
        root_state::setRootStateRef(&root, &context);
        CoreStatsNotifier* notifier = root.read(coreStatsProvider);
        awaitTask(jobGroupManager().addOrUpdateJobGroupInfo("d", true, "job/8", JobGroupType::sync, "s", QDateTime::currentDateTime()));
        notifier->addJob(8);
        awaitTask(notifier->coreStat(8));
        // The stub reports the same two errors again. The group is already marked as shown, so the
        // presenter still holds a single message.
        awaitTask(notifier->coreStat(8));
        QVERIFY(jobGroupManager().getJobGroupInfoNoWait("job/8")->errorShown);
        QCOMPARE(presenter.networkMessages, QStringList{"Job 8 encountered error(s). Please check the logs."});
        root_state::setRootStateRef(nullptr, nullptr);
    }

    void failedRequestKeepsTheCounters() {
        StubEngine stub;
        stub.select();
        stub.on("core/stats", StubResponse{.body = R"({"bytes":40,"totalBytes":100,"transfers":1,"speed":5.0,"errors":2})"});
        StateScope scope;
        // No root state reference is set in this test, which is what stands for the absence of a
        // main page.
        CoreStatsNotifier* notifier = scope.read(coreStatsProvider);
        awaitTask(jobGroupManager().addOrUpdateJobGroupInfo("d", true, "job/7", JobGroupType::sync, "s", QDateTime::currentDateTime()));
        notifier->addJob(7);
        awaitTask(notifier->coreStat(7));
        const JobGroupInfoRef g = jobGroupManager().getJobGroupInfoNoWait("job/7");
        QCOMPARE(g->bytes, qint64(40));
        QVERIFY(g->errorShown);                    // marked even without a main page ...
        QVERIFY(presenter.networkMessages.isEmpty());  // ... where no dialog opens

        // Replaces the stub's earlier answer, so the next reading fails. The group keeps its last
        // good figures while the notifier's entry falls back to empty statistics.
        stub.on("core/stats", StubResponse{.status = 500});
        awaitTask(notifier->coreStat(7));
        QCOMPARE(g->bytes, qint64(40));
        QCOMPARE(g->transfers, qint64(1));
        QCOMPARE(g->speed, 5.0);
        QVERIFY(notifier->state()[0].stats == StatsItem{});  // the entry shows the empty statistics
    }

    // The holder goes with its scope while a statistics request is on its way: the late answer is dropped
    // and nothing touches the holder's lock (the sanitizer build catches a use after free).
    void scopeGoneWhileARequestRuns() {
        StubEngine stub;
        stub.select();
        // The delay holds the answer back long enough for the scope to be destroyed in between.
        stub.on("core/stats", StubResponse{.body = R"({"bytes":1})", .headDelayMs = 300});
        auto scope = std::make_unique<StateScope>();
        CoreStatsNotifier* notifier = scope->read(coreStatsProvider);
        notifier->addJob(9);
        auto running = notifier->coreStat(9);
        // Waits until the stub has received the request; otherwise the scope could go before
        // anything was sent and the late answer would not be tested.
        QVERIFY(waitUntil([&] { return !stub.requestsTo("core/stats").isEmpty(); }));
        scope.reset();
        // The task outlives its notifier. Awaiting it runs the event loop until the late answer
        // has been dealt with.
        awaitTask(std::move(running));
    }

    // A second statistics call waits on the lock while the first one runs; the holder goes right when the
    // first one ends, before the waiting call resumes. The waiting call ends without touching the holder.
    void scopeGoneWhileACallWaitsOnTheLock() {
        StubEngine stub;
        stub.select();
        stub.on("core/stats", StubResponse{.body = R"({"bytes":1})", .headDelayMs = 200});
        auto scope = std::make_unique<StateScope>();
        CoreStatsNotifier* notifier = scope->read(coreStatsProvider);
        notifier->addJob(9);
        // The closure is kept in a named variable because the coroutine reaches its captures
        // through it after suspending. A temporary closure would be gone by then.
        auto firstThenDrop = [&]() -> QCoro::Task<void> {
            co_await notifier->coreStat(9);
            scope.reset();  // the waiting call's resumption is already queued
        };
        // A QCoro task runs at once up to its first suspension, so this call holds the lock before
        // the next line starts the second one. Swapping the two lines would make the wrong call
        // wait.
        auto first = firstThenDrop();
        auto waiting = notifier->coreStat(9);
        awaitTask(std::move(first));
        QVERIFY(!scope);
        awaitTask(std::move(waiting));
        // Leaves time for a second request to arrive, so that the count of one shows that the
        // waiting call ended without sending its own.
        QTest::qWait(50);
        QCOMPARE(stub.requestsTo("core/stats").size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestJobGroups)
#include "test_job_groups.moc"
