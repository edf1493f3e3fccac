// Runs that outlive the process that started them, on the real engine with a real database file: a process
// killed (SIGKILL) while its run copies leaves the run's history row "running"; the next start settles it
// from the engine's own status of the job: followed again to its end while the engine still knows the job,
// "interrupted" when it does not (no job recorded, a number the engine never gave, the same number in
// another engine, no engine at all); runs of this process and of another connection stay as they are.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/job_runner.h"
#include "controller/task_scheduler.h"
#include "controller/provider/job_status_provider.h"
#include "db/database_provider.h"
#include "db/history.h"
#include "db/db_job_group_info.h"
#include "db/pending_records.h"
#include "db/job.h"
#include "l10n/app_localizations.h"
#include "model/global.h"
#include "model/job_group_manager.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/local_job.h"
#include "support/rclone_engine.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
const char* const kRunChildVariable = "TIDEWELL_TEST_RUN_CHILD";

ConnectionRef connectionTo(const QString& address, const QString& user, const QString& password) {
    auto c = std::make_shared<ConnectionInfo>();
    c->displayName = QStringLiteral("Test engine");
    c->remoteAddress = address;
    c->userName = user;
    c->password = password;
    c->resetControllers();
    return c;
}

// The process that ends while its run goes on: runs the saved job `jobId` of the database in the given folder
// on the engine, prints "running" once its history row names the engine job, then waits to be killed. With
// the mode "keep", it waits instead for the run's end and prints "kept" once the end's record and the job
// group are kept beside the database (the database is held by then), then waits to be killed; with "exit" it
// then ends at once, as the quit of the application ends the process.
int runJobInChild() {
    const QStringList a = qEnvironmentVariable(kRunChildVariable).split(QLatin1Char('\n'));
    // database folder, engine address, user, password, job id, mode
    if (a.size() != 6) return 2;
    JobStatusNotifier::setTimingsForTests({.queueInterval = 50ms, .fastPoll = 50ms, .slowPoll = 50ms,
                                           .statusInterval = 100ms, .publishDelay = 100ms, .removePathDelay = 10ms});
    QStandardPaths::setTestModeEnabled(true);
    database_provider::setDatabaseFolderForTests(a[0]);
    app_wiring::resetForTests();
    ConnectionController::instance().setSelectedForTests(connectionTo(a[1], a[2], a[3]));
    StateScope scope;
    const Job job = awaitTask(Job::get(a[4].toLongLong()));
    job_run::runSync(job, &scope);
    const bool recorded = QTest::qWaitFor([&] {
        const QList<History> rows = awaitTask(History::getHistoryOfJob(a[4].toLongLong()));
        return !rows.isEmpty() && rows.first().engineJobStart.value();
    }, 60000);
    if (!recorded) return 3;
    std::printf("running\n");
    std::fflush(stdout);
    if (a[5] != "wait") {
        const bool kept = QTest::qWaitFor([&] {
            QStringList kinds;
            for (const pending_records::Entry& e : pending_records::entries()) kinds << fromStd(e.doc.value("kind", std::string()));
            return kinds.contains("run-end") && kinds.contains("job-group") && job_run::recordsInFlight() > 0;
        }, 60000);
        if (!kept) return 5;
        std::printf("kept\n");
        std::fflush(stdout);
        if (a[5] == "exit") std::_Exit(0);
    }
    QTest::qWait(120000);
    return 4;
}
}  // namespace

class TestRunSettling : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    std::unique_ptr<db_fixture::Folder> folder;
    std::unique_ptr<StateScope> scope;
    QString root;
    QString connection;

    qint64 insert(Job job) {
        job.connectionName.set(connection);
        return awaitTask(Job::insert(std::move(job)));
    }
    History onlyRun(qint64 jobId) {
        const QList<History> rows = awaitTask(History::getHistoryOfJob(jobId));
        return rows.size() == 1 ? rows.first() : History();
    }
    qint64 runningRow(qint64 jobId, const QString& startTime, std::optional<qint64> engineJob,
                      std::optional<QString> engineStart) {
        History h;
        h.jobId.set(jobId);
        h.startTime.set(startTime);
        h.status.set(QStringLiteral("running"));
        h.executionType.set(0);
        if (engineJob) h.engineJobId.set(*engineJob);
        if (engineStart) h.engineJobStart.set(*engineStart);
        return awaitTask(History::insert(std::move(h)));
    }
    JobStatusNotifier* holder() { return scope->read(jobStatusProvider); }
    // Starts the process that runs the job `id` (see runJobInChild) and waits until its run is recorded.
    bool startChild(QProcess& child, qint64 id, const QString& mode) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kRunChildVariable),
                   QStringList{folder->path(), engine.url(), engine.user(), engine.password(), QString::number(id), mode}
                       .join('\n'));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath());
        if (!child.waitForStarted(10000)) return false;
        return QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("running"); }, 60000);
    }
    // A large source whose copy at the engine's limit takes two minutes, longer than a child may take to start
    // and record it: still under way when the child is killed, however slow the machine; lifting the limit ends
    // it at once.
    void slowSource(qint64 big) {
        RcloneEngine::writeFile(root + "/src/big.bin", QByteArray(big, 'k'));
        RcloneEngine::writeFile(root + "/src/small.txt", "small");
        QCOMPARE(engine.call("core/bwlimit", Json{{"rate", "256k"}}).first, 200);
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        engine.start();
        JobStatusNotifier::setTimingsForTests({.queueInterval = 50ms, .fastPoll = 50ms, .slowPoll = 50ms,
                                               .statusInterval = 100ms, .publishDelay = 100ms, .removePathDelay = 10ms});
    }
    void init() {
        folder = std::make_unique<db_fixture::Folder>();
        app_wiring::resetForTests();
        engine.select();
        connection = ConnectionController::instance().selected()->displayName;
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        scope = std::make_unique<StateScope>();
        root = engine.dataDir() + "/" + QString(QTest::currentTestFunction());
        QDir(root).removeRecursively();
    }
    void cleanup() {
        engine.call("core/bwlimit", Json{{"rate", "off"}});
        QVERIFY(waitUntil([&] { return holder()->activeJobCount() == 0 && holder()->queuedJobCount() == 0; }, 60000));
        QTest::qWait(200);
        scope.reset();
        folder.reset();
    }

    // kill -9 while the run copies: the row stays "running" with the engine job it ran as; the next start
    // follows that job, which the engine finished meanwhile, and records how the run ended.
    void aRunLeftByAKilledProcessIsFollowedToItsEnd() {
        // At the limit the copy takes two minutes, longer than the child may take to start and record it: it is
        // still under way when the child is killed and when the next start settles it, however slow the
        // machine; lifting the limit ends it at once.
        constexpr qint64 kBig = 32 * 1024 * 1024;
        slowSource(kBig);
        const Job job = localJob("Killed", Job::kTypeSync, root + "/src", root + "/dst", Json{{"createEmptyDir", false}});
        const qint64 id = insert(job);

        QProcess child;
        QVERIFY(startChild(child, id, "wait"));
        child.kill();  // SIGKILL: no end step, no quit
        QVERIFY(child.waitForFinished(30000));
        const History left = onlyRun(id);
        QCOMPARE(left.status.valueOr(""), QString("running"));
        const qint64 engineJob = left.engineJobId.valueOr(-1);
        QVERIFY(engineJob > 0);
        QCOMPARE(engine.call("job/status", Json{{"jobid", engineJob}}).second.value("finished", true), false);

        // The next start, while the engine still copies.
        awaitTask(job_run::settleRunsLeftRunning(scope.get(), QDateTime::currentDateTime()));
        QVERIFY(holder()->isFollowed(engineJob));
        // The run followed again holds its job: neither a start by hand nor a scheduled minute runs it a second
        // time while the engine still runs it.
        QCOMPARE(job_run::runPlace(id), job_run::RunPlace::here);
        Job stored = awaitTask(Job::get(id));
        QVERIFY_THROWS_EXCEPTION(job_run::RunAlreadyRunning, job_run::runSync(stored, scope.get()));
        QVERIFY_THROWS_EXCEPTION(job_run::RunAlreadyRunning, job_run::runSync(stored, scope.get(), {.scheduledRun = true}));
        engine.call("core/bwlimit", Json{{"rate", "off"}});
        QVERIFY(QTest::qWaitFor([&] { return onlyRun(id).status.valueOr("running") != "running"; }, 30000));
        const History settled = onlyRun(id);
        QCOMPARE(settled.status.valueOr(""), QString("completed"));
        QCOMPARE(settled.numFiles.valueOr(0), qint64(2));
        QCOMPARE(settled.numBytes.valueOr(0), kBig + 5);
        QCOMPARE(QFileInfo(root + "/dst/big.bin").size(), kBig);
        QVERIFY(waitUntil([&] { return job_run::runPlace(id) == job_run::RunPlace::none; }, 10000));
        QCOMPARE(onlyRun(id).status.valueOr(""), QString("completed"));
    }

    // A further window killed (SIGKILL) while its run copies, and this process goes on: the job is not free
    // while the engine still runs that run's job, so a Run here is refused instead of starting a second engine
    // job on the same paths; this process follows the left run to its end, records it and stores its group.
    void aRunOfAKilledWindowIsNotStartedAgainButFollowed() {
        QObject view;
        root_state::setRootStateRef(scope.get(), &view);
        const auto noRoot = qScopeGuard([] { root_state::setRootStateRef(nullptr, nullptr); });
        constexpr qint64 kBig = 32 * 1024 * 1024;
        slowSource(kBig);
        const qint64 id = insert(localJob("Window", Job::kTypeSync, root + "/src", root + "/dst", Json{{"createEmptyDir", false}}));
        QProcess child;
        QVERIFY(startChild(child, id, "wait"));
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        const qint64 engineJob = onlyRun(id).engineJobId.valueOr(-1);
        QVERIFY(engineJob > 0);

        QCOMPARE(job_run::runPlace(id), job_run::RunPlace::elsewhere);
        const Job job = awaitTask(Job::get(id));
        QVERIFY_THROWS_EXCEPTION(job_run::RunAlreadyRunning, job_run::runSync(job, scope.get()));
        QVERIFY(waitUntil([&] { return holder()->isFollowed(engineJob); }, 15000));
        QCOMPARE(job_run::runPlace(id), job_run::RunPlace::here);
        QVERIFY_THROWS_EXCEPTION(job_run::RunAlreadyRunning, job_run::runSync(job, scope.get(), {.scheduledRun = true}));
        engine.call("core/bwlimit", Json{{"rate", "off"}});
        QVERIFY(QTest::qWaitFor([&] { return onlyRun(id).status.valueOr("running") != "running"; }, 30000));
        QCOMPARE(awaitTask(History::getHistoryOfJob(id)).size(), 1);
        QCOMPARE(onlyRun(id).status.valueOr(""), QString("completed"));
        QCOMPARE(onlyRun(id).numFiles.valueOr(0), qint64(2));
        QVERIFY(waitUntil([&] {
            return db_fixture::selectAll(folder->file(), QStringLiteral("SELECT outcome FROM JobGroupInfo WHERE "
                                                                        "jobGroupIdString = 'job/%1'").arg(engineJob)) ==
                   QList<QStringList>{{"success"}};
        }, 15000));
        QVERIFY(waitUntil([&] { return job_run::runPlace(id) == job_run::RunPlace::none; }, 10000));
        QVERIFY(!QFile::exists(task_scheduler::claimsFolderFor(database_provider::getDatabasePath()) +
                               QStringLiteral("/runs/job-%1.claim").arg(id)));
    }

    // Another program holds the database in an exclusive transaction across the end of a run and the end of
    // the process that ran it (its quit, or a kill): the run's end and its job group were kept beside the
    // database, and the next start writes them with the run's true outcome, although the engine that ran it is
    // gone by then.
    void aRecordTheDatabaseDidNotTakeIsWrittenAtTheNextStart_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("the process quits") << "exit";
        QTest::newRow("the process is killed") << "keep";
    }
    void aRecordTheDatabaseDidNotTakeIsWrittenAtTheNextStart() {
        QFETCH(QString, end);
        slowSource(4 * 1024 * 1024);
        const qint64 id = insert(localJob("Held", Job::kTypeSync, root + "/src", root + "/dst", Json{{"createEmptyDir", false}}));
        QProcess child;
        QVERIFY(startChild(child, id, end));
        {
            db_fixture::DatabaseHold held(folder->file());
            QVERIFY2(held.take(), qPrintable(held.error()));
            engine.call("core/bwlimit", Json{{"rate", "off"}});
            QVERIFY(QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("kept"); }, 60000));
            if (end == "keep") child.kill();
            QVERIFY(child.waitForFinished(30000));
            QVERIFY(held.release());
        }
        QCOMPARE(onlyRun(id).status.valueOr(""), QString("running"));

        // The next start, with the engine that ran the job gone.
        ConnectionController::instance().setSelectedForTests(
            connectionTo(QStringLiteral("http://127.0.0.1:%1").arg(RcloneEngine::freePort()), "u", "p"));
        QCOMPARE(awaitTask(pending_records::writeLeftRecords()), 2);
        awaitTask(job_run::settleRunsLeftRunning(scope.get(), QDateTime::currentDateTime()));
        engine.select();
        const History row = onlyRun(id);
        QCOMPARE(row.status.valueOr(""), QString("completed"));
        QCOMPARE(row.numFiles.valueOr(0), qint64(2));
        QCOMPARE(row.numBytes.valueOr(0), qint64(4 * 1024 * 1024 + 5));
        QVERIFY(!awaitTask(Job::get(id)).lastExecution.valueOr(QString()).isEmpty());
        const QList<QStringList> groups =
            db_fixture::selectAll(folder->file(), "SELECT jobGroupIdString, outcome, totalTransfers, sessionId FROM JobGroupInfo");
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().mid(0, 3), (QStringList{QStringLiteral("job/%1").arg(row.engineJobId.valueOr(-1)), "success", "2"}));
        QVERIFY(groups.first()[3] != Global::sessionId());
        QCOMPARE(db_fixture::selectAll(folder->file(), "SELECT name FROM TransferredItem ORDER BY name"),
                 (QList<QStringList>{{"big.bin"}, {"small.txt"}}));
        QVERIFY(pending_records::entries().isEmpty());
    }

    // Each row left "running" and what the next start makes of it.
    void runsLeftRunningAreSettled_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::newRow("no engine job recorded") << "none" << "interrupted";
        QTest::newRow("a number the engine never gave") << "unknown" << "interrupted";
        QTest::newRow("the same number in another engine") << "other start" << "interrupted";
        QTest::newRow("no engine answers") << "no engine" << "interrupted";
        QTest::newRow("a job the engine finished meanwhile") << "finished" << "completed";
        QTest::newRow("a run of this process") << "this process" << "running";
        QTest::newRow("a run on another connection") << "other connection" << "running";
    }
    void runsLeftRunningAreSettled() {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        RcloneEngine::writeFile(root + "/src/a.txt", "alpha");
        Job job = localJob("Left", Job::kTypeSync, root + "/src", root + "/dst", Json{{"createEmptyDir", false}});
        const qint64 id = insert(job);
        if (kind == "other connection") {
            Job stored = awaitTask(Job::get(id));
            stored.connectionName.set(QStringLiteral("Another engine"));
            awaitTask(Job::update(stored));
        }
        const QDateTime before = QDateTime::currentDateTime();
        const QString earlier = before.addSecs(-30).toString(Qt::ISODateWithMs);
        // A real job of this engine, and the engine's start time of it.
        const qint64 n = engine.startJob("sync/sync", Json{{"srcFs", toStd(root + "/src")}, {"dstFs", toStd(root + "/dst")}});
        QVERIFY(engine.waitForJob(n));
        const QString start = fromStd(engine.call("job/status", Json{{"jobid", n}}).second.value("startTime", std::string()));
        QVERIFY(!start.isEmpty());
        if (kind == "none") runningRow(id, earlier, std::nullopt, std::nullopt);
        else if (kind == "unknown") runningRow(id, earlier, 999999, start);
        else if (kind == "other start") runningRow(id, earlier, n, QStringLiteral("2020-01-01T00:00:00.000000001Z"));
        else if (kind == "this process") runningRow(id, before.addSecs(1).toString(Qt::ISODateWithMs), n, start);
        else runningRow(id, earlier, n, start);
        if (kind == "no engine")
            ConnectionController::instance().setSelectedForTests(
                connectionTo(QStringLiteral("http://127.0.0.1:%1").arg(RcloneEngine::freePort()), "u", "p"));

        awaitTask(job_run::settleRunsLeftRunning(scope.get(), before));
        QVERIFY(QTest::qWaitFor([&] { return onlyRun(id).status.valueOr("running") != "running"; }, status == "running" ? 500 : 15000)
                == (status != "running"));
        const History row = onlyRun(id);
        QCOMPARE(row.status.valueOr(""), status);
        if (status == "interrupted")
            QCOMPARE(row.failureDetails.valueOr(""), AppLocalizations::of(nullptr).jobRunInterrupted());
        if (status == "completed") QCOMPARE(row.numFiles.valueOr(0), qint64(1));
        engine.select();
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kRunChildVariable)) return runJobInChild();
    TestRunSettling test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_run_settling.moc"
