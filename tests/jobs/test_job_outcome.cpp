// Every job ends as it really did, also when the program or its database is slow for a while, on the real
// engine started as Tidewell starts it (it forgets a finished job about two seconds after its end):
// - a job the engine has forgotten ends as the engine's records of it tell (its statistics group and that
//   group's finished files), and, where they do not tell, says that the engine no longer knows how it ended;
//   it is never a success by default and never "Status Code: 500";
// - the window's thread busy for 3 s and 10 s across the end of an explorer copy or a saved job's run;
// - the database held by another connection in an exclusive transaction, and on a full disk, across the end
//   of a run: the run is followed to its end all the same, the user is told that it is not recorded yet, and
//   its record is written once the database takes it;
// - a run left "running" by a process that ended, settled after the engine forgot its job;
// - a forgotten job that succeeded reads so from its own records, whatever errors other jobs met meanwhile;
// - an engine command job forgotten before its end was read is told as not known, never as "job not found";
// - an engine that stops answering (SIGSTOP) past the following limit: the run and its group read as not
//   known, and as the job really ended once the engine answers again.
// It is slow by what it shows: the window's thread is kept busy for 49 s in all, ten cases wait until the
// engine has forgotten a job (2 s after its end), one waits out the database's 10 s busy time-out, and every
// case starts an engine of its own as Tidewell does.
// ctest-cost: 130
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <sys/types.h>
#include <thread>

#include <QCoroTimer>

#include "base/task.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/job_runner.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/rc_credentials.h"
#include "db/database.h"
#include "db/database_provider.h"
#include "db/history.h"
#include "db/job.h"
#include "l10n/app_localizations.h"
#include "model/job_group_manager.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/child_launcher.h"
#include "support/db_fixture.h"
#include "support/engine_job.h"
#include "support/free_port.h"
#include "support/product_engine.h"
#include "support/local_job.h"
#include "support/notice_counter.h"
#include "support/rclone_engine.h"
#include "util/secure_shared_preferences.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
// What a finished job's ending should read as.
enum class Expect { success, failure, lost };

const QString kFileFailure = QStringLiteral("is a directory");
}  // namespace

class TestJobOutcome : public QObject {
    Q_OBJECT
    MemoryPreferenceStore prefs;
    std::unique_ptr<ChildLauncher> launcher;
    std::unique_ptr<db_fixture::Folder> dbFolder;
    std::unique_ptr<StateScope> scope;
    QTemporaryDir data;
    JobStatusNotifier* holder = nullptr;
    NoticeCounter notices;

    QString dataPath(const QString& name) const { return data.filePath(name); }

    // A source of two files; with `failing`, the destination holds a folder where one of them goes, so that
    // the engine fails that file ("is a directory") and copies the other.
    std::pair<QString, QString> copyFolders(const QString& name, bool failing) {
        static int made = 0;
        const QString folder = QStringLiteral("%1-%2").arg(name).arg(++made);
        const QString src = dataPath(folder + "/src"), dst = dataPath(folder + "/dst");
        RcloneEngine::writeFile(src + "/a.txt", "alpha");
        RcloneEngine::writeFile(src + "/b.bin", QByteArray(64 * 1024, 'b'));
        if (failing) RcloneEngine::writeFile(dst + "/a.txt/inside", "x");
        return {src, dst};
    }
    qint64 startCopy(const QString& src, const QString& dst) {
        const qint64 id = awaitTask(API::syncCopyJob(src, dst, JobGroupType::copy, scope.get()));
        if (id <= 0) qFatal("the engine did not take the copy");
        return id;
    }
    std::shared_ptr<JobEnd> handOver(qint64 jobId, JobGroupType type) {
        auto end = std::make_shared<JobEnd>();
        JobStatusNotifier::FetchOptions options;
        options.onJobFinished = [end](JobGroupInfoRef g) { return noteJobEnd(end, std::move(g)); };
        awaitTask(holder->addJobStatusFetch(jobId, {QStringLiteral("/:dst")}, "/:dst", type, "/:src", std::move(options)));
        return end;
    }
    bool waitForgotten(qint64 jobId) {
        return waitUntil([&] { return engineCall("job/status", Json{{"jobid", jobId}}).first == 500; }, 15000);
    }
    History onlyRun(qint64 jobId) {
        const QList<History> rows = awaitTask(History::getHistoryOfJob(jobId));
        return rows.size() == 1 ? rows.first() : History();
    }
    qint64 saveJob(const QString& title, const QString& src, const QString& dst) {
        Job job = localJob(title, Job::kTypeSync, src, dst, Json{{"createEmptyDir", false}});
        job.connectionName.set(ConnectionController::instance().selected()->displayName);
        return awaitTask(Job::insert(std::move(job)));
    }
    // Starts the saved job's run as the scheduler does and waits until its engine job is followed.
    qint64 runJob(qint64 jobId) { return runJob(awaitTask(Job::get(jobId))); }
    qint64 runJob(const Job& job) {
        const QList<qint64> before = holder->followedJobs();
        job_run::runSync(job, scope.get(), {.scheduledRun = true});
        qint64 engineJob = -1;
        waitUntil([&] {
            for (qint64 n : holder->followedJobs())
                if (!before.contains(n)) engineJob = n;
            return engineJob > 0;
        }, 30000);
        return engineJob;
    }
    QStringList alertTexts() const {
        QStringList texts;
        for (const QStringList& a : notices.alerts) texts << a.join(QStringLiteral(": "));
        return texts;
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        awaitTask(SecureSharedPreferences::getInstance(&prefs));
        EmbeddedRcloneManager::setPollIntervalForTests(200ms);
        // The engine forgets a finished job sooner than the product's, so that a forgotten job shows in seconds.
        EmbeddedRcloneManager::setJobExpiryForTests(2s);
        EmbeddedRcloneManager::setFirstPort(freePorts(20));
        // The holder's own waits, as the product has them.
        JobStatusNotifier::setTimingsForTests(JobStatusNotifier::Timings{});
        job_run::Timings runTimings;
        runTimings.recordRetry = 300ms;
        runTimings.notificationDelay = 10ms;
        job_run::setTimingsForTests(runTimings);
        CoreTransferredNotifier::setStoreRetryForTests(300ms);
        user_notice::install(&notices);
    }
    void cleanupTestCase() { user_notice::install(nullptr); }
    void init() {
        app_wiring::resetForTests();
        EmbeddedRcloneManager::resetForTests();
        notices.alerts.clear();
        launcher = std::make_unique<ChildLauncher>();
        dbFolder = std::make_unique<db_fixture::Folder>();
        QVERIFY(product_engine::startAndSelect());
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        scope = std::make_unique<StateScope>();
        holder = scope->read(jobStatusProvider);
    }
    void cleanup() {
        QVERIFY(waitUntil([&] { return holder->activeJobCount() == 0 && holder->queuedJobCount() == 0; }, 20000));
        QTest::qWait(300);
        scope.reset();
        awaitTask(EmbeddedRcloneManager::instance().kill());
        launcher.reset();
        dbFolder.reset();
    }

    // The engine has forgotten the finished job before anybody asked how it ended.
    void aForgottenJobEndsAsTheEnginesRecordsTell_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expect");
        QTest::newRow("a copy that succeeded") << "copy" << int(Expect::success);
        QTest::newRow("a copy of which a file failed") << "failing copy" << int(Expect::failure);
        QTest::newRow("a folder moved as a whole (no statistics; the folders tell)") << "move" << int(Expect::success);
        QTest::newRow("a copy of a folder that does not exist") << "missing" << int(Expect::lost);
        QTest::newRow("a new folder (nothing in its records)") << "mkdir" << int(Expect::lost);
        QTest::newRow("a job number the engine never gave") << "never" << int(Expect::lost);
    }
    void aForgottenJobEndsAsTheEnginesRecordsTell() {
        QFETCH(QString, kind);
        QFETCH(int, expect);
        qint64 id = 999999;
        QString copied;
        if (kind == "copy" || kind == "failing copy") {
            const auto [src, dst] = copyFolders(kind, kind == "failing copy");
            id = startCopy(src, dst);
            copied = dst + "/b.bin";
        } else if (kind == "move") {
            const auto [src, dst] = copyFolders(kind, false);
            id = awaitTask(API::syncMoveJob(src, dst, JobGroupType::move, scope.get()));
            copied = dst + "/b.bin";
        } else if (kind == "missing") {
            id = startCopy(dataPath("missing"), dataPath("out"));
        } else if (kind == "mkdir") {
            id = awaitTask(API::createDirectoryJob(QStringLiteral("/"), dataPath("made").mid(1), JobGroupType::newFolder,
                                                   scope.get(), {.async = true}));
        }
        QVERIFY(waitForgotten(id));
        const JobStatus status = awaitTask(API::getJobStatus(id));
        QCOMPARE(status.finished, std::optional<bool>(true));
        const QString error = status.error.value_or(QString());
        QVERIFY2(!error.contains("Status Code"), qPrintable(error));
        switch (Expect(expect)) {
            case Expect::success:
                QCOMPARE(status.success, std::optional<bool>(true));
                QCOMPARE(status.source, JobStatus::Source::statistics);
                QVERIFY(QFile::exists(copied));
                break;
            case Expect::failure:
                QCOMPARE(status.success, std::optional<bool>(false));
                QVERIFY2(error.contains(kFileFailure), qPrintable(error));
                break;
            case Expect::lost:
                QCOMPARE(status.success, std::optional<bool>(false));
                QCOMPARE(status.source, JobStatus::Source::lost);
                QVERIFY2(error.startsWith(AppLocalizations::of(nullptr).jobOutcomeForgotten("0", "0", "").section('(', 0, 0)),
                         qPrintable(error));
                break;
        }
    }

    // The window's thread is busy (a long piece of work, a stopped process) while the job ends, for longer
    // than the engine keeps the finished job; the holder reads the end when it runs again.
    void anExplorerCopyEndsAsItDidWhenTheProgramWasBusy_data() {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<int>("busySeconds");
        QTest::newRow("a copy that succeeds, busy 3 s") << false << 3;
        QTest::newRow("a copy of which a file fails, busy 3 s") << true << 3;
        QTest::newRow("a copy that succeeds, busy 10 s") << false << 10;
        QTest::newRow("a copy of which a file fails, busy 10 s") << true << 10;
    }
    void anExplorerCopyEndsAsItDidWhenTheProgramWasBusy() {
        QFETCH(bool, failing);
        QFETCH(int, busySeconds);
        const auto [src, dst] = copyFolders(QStringLiteral("busy"), failing);
        const qint64 id = startCopy(src, dst);
        const std::shared_ptr<JobEnd> end = handOver(id, JobGroupType::copy);
        QThread::sleep(busySeconds);
        QVERIFY(waitUntil([&] { return end->ended; }, 15000));
        if (failing) {
            QVERIFY(end->failure);
            QVERIFY2(end->failure->contains(kFileFailure), qPrintable(*end->failure));
        } else {
            QVERIFY2(!end->failure, qPrintable(end->failure.value_or(QString())));
            QCOMPARE(QFileInfo(dst + "/b.bin").size(), qint64(64 * 1024));
        }
        // The group, once stored, says the same.
        const JobGroupInfoRef g = awaitTask(jobGroupManager().getJobGroupInfo(QStringLiteral("job/%1").arg(id)));
        QVERIFY(g && g->finished);
        QCOMPARE(g->outcomeLost, false);
    }

    void aScheduledRunEndsAsItDidWhenTheProgramWasBusy_data() {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<int>("busySeconds");
        QTest::newRow("a run that succeeds, busy 3 s") << false << 3;
        QTest::newRow("a run of which a file fails, busy 3 s") << true << 3;
        QTest::newRow("a run that succeeds, busy 10 s") << false << 10;
    }
    void aScheduledRunEndsAsItDidWhenTheProgramWasBusy() {
        QFETCH(bool, failing);
        QFETCH(int, busySeconds);
        const auto [src, dst] = copyFolders(QStringLiteral("run"), failing);
        const qint64 jobId = saveJob("Busy", src, dst);
        const qint64 engineJob = runJob(jobId);
        QVERIFY(engineJob > 0);
        QThread::sleep(busySeconds);
        QVERIFY(waitUntil([&] { return onlyRun(jobId).status.valueOr("running") != "running"; }, 20000));
        const History row = onlyRun(jobId);
        if (failing) {
            QCOMPARE(row.status.valueOr(""), QString("error"));
            QVERIFY2(row.failureDetails.valueOr("").contains(kFileFailure), qPrintable(row.failureDetails.valueOr("")));
        } else {
            QCOMPARE(row.status.valueOr(""), QString("completed"));
            QCOMPARE(row.numFiles.valueOr(0), qint64(2));
        }
    }

    // Another program holds the database in an exclusive transaction past the database's busy time-out, across
    // the end of a run: the run is followed to its end meanwhile, the user is told that it is not recorded
    // yet, and its row and group are written once the database is free.
    void aRunIsFollowedWhileAnotherConnectionHoldsTheDatabase() {
        const auto [src, dst] = copyFolders(QStringLiteral("held"), false);
        const qint64 jobId = saveJob("Held", src, dst);
        const Job job = awaitTask(Job::get(jobId));
        const int endsBefore = job_run::endsRecorded().state();
        {
            db_fixture::DatabaseHold held(dbFolder->file());
            QVERIFY2(held.take(), qPrintable(held.error()));
            const qint64 engineJob = runJob(job);
            QVERIFY(engineJob > 0);
            // The end is read while the first write of the run's record still waits for the database: it is in
            // flight, and it has not given up yet (that would have told the user), so the following did not
            // wait for the write.
            JobGroupInfoRef g;
            int writesAtTheEnd = 0;
            QStringList toldAtTheEnd;
            QVERIFY(waitUntil([&] {
                g = awaitTask(jobGroupManager().getJobGroupInfo(QStringLiteral("job/%1").arg(engineJob)));
                writesAtTheEnd = job_run::recordsInFlight();
                toldAtTheEnd = alertTexts();
                return g && g->finished;
            }, 30000));
            QVERIFY(writesAtTheEnd > 0);
            QVERIFY2(!toldAtTheEnd.join('\n').contains("\"Held\""), qPrintable(toldAtTheEnd.join('\n')));
            QVERIFY2(!g->failure, qPrintable(g->failure.value_or(QString())));
            // Past the busy time-out the write fails: the user is told which run is not recorded yet.
            QVERIFY(waitUntil([&] { return alertTexts().join('\n').contains("\"Held\""); }, Database::kBusyTimeoutMs + 30000));
            // Nothing tells of the run's end as recorded while its record waits.
            QCOMPARE(job_run::endsRecorded().state(), endsBefore);
            QVERIFY(held.release());
        }
        QVERIFY(waitUntil([&] { return onlyRun(jobId).status.valueOr("running") == "completed"; }, 15000));
        QCOMPARE(onlyRun(jobId).numFiles.valueOr(0), qint64(2));
        // Once written, the end is told as recorded, and the job carries its stamp by then.
        QVERIFY(waitUntil([&] { return job_run::endsRecorded().state() == endsBefore + 1; }, 15000));
        QVERIFY(!awaitTask(Job::get(jobId)).lastExecution.valueOr(QString()).isEmpty());
        QVERIFY(waitUntil([&] {
            return !db_fixture::selectAll(dbFolder->file(), "SELECT outcome FROM JobGroupInfo").isEmpty();
        }, 15000));
    }

    // The database's file system is full across the end of a run; once space is free the record is written.
    void aRunOnAFullDiskIsRecordedOnceThereIsSpace() {
        QTemporaryDir mountPoint;
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=1m"), QStringLiteral("tmpfs"), mountPoint.path()});
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            QSKIP("no small file system can be mounted here");
        const auto unmount = qScopeGuard([&] {
            awaitTask(database_provider::resetForTests());
            QProcess::execute(QStringLiteral("umount"), {mountPoint.path()});
        });
        database_provider::setDatabaseFolderForTests(mountPoint.path());
        awaitTask(database_provider::resetForTests());
        const auto [src, dst] = copyFolders(QStringLiteral("full"), false);
        const qint64 jobId = saveJob("Full", src, dst);
        const Job job = awaitTask(Job::get(jobId));
        // Fill what is left.
        const QString filler = mountPoint.filePath("filler");
        {
            QFile f(filler);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (f.write(block) == block.size() && f.flush()) {}
        }
        const qint64 engineJob = runJob(job);
        QVERIFY(engineJob > 0);
        JobGroupInfoRef g;
        QVERIFY(waitUntil([&] {
            g = awaitTask(jobGroupManager().getJobGroupInfo(QStringLiteral("job/%1").arg(engineJob)));
            return g && g->finished;
        }, 10000));
        QVERIFY2(!g->failure, qPrintable(g->failure.value_or(QString())));
        QVERIFY(waitUntil([&] { return alertTexts().join('\n').contains("\"Full\""); }, 10000));
        // The group is not stored either; it reads as not recorded until it is.
        QVERIFY(waitUntil([&] { return g->recordPending; }, 10000));
        QVERIFY(QFile::remove(filler));
        QVERIFY(waitUntil([&] { return onlyRun(jobId).status.valueOr("running") == "completed"; }, 15000));
        QVERIFY(waitUntil([&] { return !g->recordPending; }, 15000));
        QCOMPARE(db_fixture::selectAll(mountPoint.filePath(database_provider::kFileName), "SELECT outcome FROM JobGroupInfo").size(), 1);
    }

    // A run left "running" by a process that ended: its job ended and the engine forgot it meanwhile. The
    // engine's records of the job settle the run as it ended.
    void aRunLeftRunningIsSettledAfterTheEngineForgotItsJob_data() {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<int>("recordedLater");  // seconds between the job's start and the one the row names
        QTest::newRow("the job succeeded") << false << 0;
        QTest::newRow("a file of the job failed") << true << 0;
        // The engine's group of that number began with another job (of another engine, say): it tells nothing.
        QTest::newRow("the group began before the run's job") << false << 60;
    }
    void aRunLeftRunningIsSettledAfterTheEngineForgotItsJob() {
        QFETCH(bool, failing);
        QFETCH(int, recordedLater);
        const auto [src, dst] = copyFolders(QStringLiteral("settle"), failing);
        const qint64 jobId = saveJob("Left", src, dst);
        // What the ended process had recorded: the engine job and the engine's start time of it.
        Json body{{"srcFs", toStd(src)}, {"dstFs", toStd(dst)}, {"_async", true}};
        const qint64 n = engineCall("sync/sync", body).second.value("jobid", qint64(-1));
        QVERIFY(n > 0);
        const QString start = fromStd(engineCall("job/status", Json{{"jobid", n}}).second.value("startTime", std::string()));
        QVERIFY(!start.isEmpty());
        History h;
        h.jobId.set(jobId);
        h.startTime.set(QDateTime::currentDateTime().addSecs(-30).toString(Qt::ISODateWithMs));
        h.status.set(QStringLiteral("running"));
        h.executionType.set(1);
        h.engineJobId.set(n);
        h.engineJobStart.set(recordedLater == 0 ? start
                                                : QDateTime::fromString(start, Qt::ISODateWithMs)
                                                      .addSecs(recordedLater)
                                                      .toString(Qt::ISODateWithMs));
        awaitTask(History::insert(std::move(h)));
        QVERIFY(waitForgotten(n));

        awaitTask(job_run::settleRunsLeftRunning(scope.get(), QDateTime::currentDateTime()));
        const History row = onlyRun(jobId);
        if (recordedLater != 0) {
            QCOMPARE(row.status.valueOr(""), QString("interrupted"));
        } else if (failing) {
            QCOMPARE(row.status.valueOr(""), QString("error"));
            QVERIFY2(row.failureDetails.valueOr("").contains(kFileFailure), qPrintable(row.failureDetails.valueOr("")));
        } else {
            QCOMPARE(row.status.valueOr(""), QString("completed"));
            QCOMPARE(row.numFiles.valueOr(0), qint64(2));
        }
    }
    // A forgotten job that sent every file it was to send, none failed, succeeded: another job's error in the
    // engine meanwhile (the engine counts errors of all jobs together) changes nothing of that.
    void aForgottenSuccessIsReadFromItsOwnRecords_data() {
        QTest::addColumn<QString>("other");
        QTest::newRow("another copy had a failed file") << "failing copy";
        QTest::newRow("a listing of a missing folder failed") << "missing listing";
    }
    void aForgottenSuccessIsReadFromItsOwnRecords() {
        QFETCH(QString, other);
        const auto [src, dst] = copyFolders(QStringLiteral("own"), false);
        const qint64 id = startCopy(src, dst);
        QVERIFY(waitUntil([&] {
            const auto [code, status] = engineCall("job/status", Json{{"jobid", id}});
            return code == 200 && status.value("finished", false);
        }, 15000));
        const std::optional<qint64> before = awaitTask(API::engineErrorCount());
        QVERIFY(before);
        if (other == "failing copy") {
            const auto [src2, dst2] = copyFolders(QStringLiteral("other"), true);
            startCopy(src2, dst2);
        } else {
            engineCall("operations/list", Json{{"fs", toStd(dataPath("no such folder"))}, {"remote", ""}});
        }
        QVERIFY(waitUntil([&] {
            const std::optional<qint64> now = awaitTask(API::engineErrorCount());
            return now && *now > *before;
        }, 15000));
        QVERIFY(waitForgotten(id));
        const JobStatus status = awaitTask(API::getJobStatus(id));
        QVERIFY2(status.success == std::optional<bool>(true), qPrintable(status.error.value_or(QString())));
        QCOMPARE(status.source, JobStatus::Source::statistics);
    }

    // An engine command job (here a copy through the command endpoint) ends while the window's thread is held
    // for longer than the engine keeps a finished job: its end is read through the engine's records, which
    // do not hold a command's output, so it is told as not known; the request did not fail.
    void aCommandJobTheEngineForgotIsToldAsNotKnown() {
        const auto [src, dst] = copyFolders(QStringLiteral("command"), false);
        // The program stays busy from before the command's end until well after the engine has forgotten it:
        // the engine runs the command as a process of its own, and forgets the job within its expiry of that
        // process's end. A fixed pause would be too short on a loaded machine.
        QTimer::singleShot(500ms, [dst] {
            const auto commandRuns = [&dst] {
                for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
                    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(dst.toUtf8())) return true;
                }
                return false;
            };
            for (int i = 0; i < 600 && QFileInfo(dst + "/b.bin").size() < 64 * 1024; ++i) QThread::msleep(50);
            for (int i = 0; i < 600 && commandRuns(); ++i) QThread::msleep(50);
            QThread::sleep(5);
        });
        const API::CommandRunResult result = awaitTask(API::runCoreCommandJob(
            QStringLiteral("copy"), {src, dst, QStringLiteral("--bwlimit=64k")}, scope.get(), QStringLiteral("Copy"), false));
        QCOMPARE(QFileInfo(dst + "/b.bin").size(), qint64(64 * 1024));
        QVERIFY(result.failure);
        QVERIFY2(!result.failure->contains("Status Code") && !result.failure->contains("job not found"), qPrintable(*result.failure));
        const QString forgotten = AppLocalizations::of(nullptr).jobOutcomeForgotten("0", "0", "").section('(', 0, 0);
        QVERIFY2(result.failure->startsWith(forgotten), qPrintable(*result.failure));
    }

    // The engine stops answering (SIGSTOP) while a scheduled run copies, for longer than a job is followed
    // without an answer: the run and its job group read "unknown", not "error". The engine then goes on and
    // ends the copy; once it answers, the run and its group read as the copy ended.
    void aRunWhoseEngineStopsAnsweringIsNotKnownUntilItAnswers() {
        JobStatusNotifier::Timings timings;
        timings.unansweredLimit = 3s;
        JobStatusNotifier::setTimingsForTests(timings);
        const auto restore = qScopeGuard([head = API::headTimeout()] {
            API::setHeadTimeoutForTests(head);
            JobStatusNotifier::setTimingsForTests(JobStatusNotifier::Timings{});
        });
        API::setHeadTimeoutForTests(1500ms);
        QCOMPARE(engineCall("core/bwlimit", Json{{"rate", "16k"}}).first, 200);
        const auto [src, dst] = copyFolders(QStringLiteral("stopped"), false);
        const qint64 jobId = saveJob("Stopped", src, dst);
        const qint64 engineJob = runJob(jobId);
        QVERIFY(engineJob > 0);
        const std::optional<qint64> pid = EmbeddedRcloneManager::instance().process;
        QVERIFY(pid);
        QCOMPARE(::kill(pid_t(*pid), SIGSTOP), 0);
        auto resume = qScopeGuard([&] { ::kill(pid_t(*pid), SIGCONT); });
        QVERIFY(waitUntil([&] { return onlyRun(jobId).status.valueOr("running") != "running"; }, 30000));
        QCOMPARE(onlyRun(jobId).status.valueOr(""), QString("unknown"));
        const JobGroupInfoRef g = awaitTask(jobGroupManager().getJobGroupInfo(QStringLiteral("job/%1").arg(engineJob)));
        QVERIFY(g && g->finished && g->outcomeLost);
        const QString storedOutcome = QStringLiteral("SELECT outcome FROM JobGroupInfo WHERE jobGroupIdString = 'job/%1'").arg(engineJob);
        QVERIFY(waitUntil([&] { return db_fixture::selectAll(dbFolder->file(), storedOutcome) == QList<QStringList>{{"unknown"}}; }, 10000));

        resume.dismiss();
        QCOMPARE(::kill(pid_t(*pid), SIGCONT), 0);
        QCOMPARE(engineCall("core/bwlimit", Json{{"rate", "off"}}).first, 200);
        QVERIFY(waitUntil([&] { return onlyRun(jobId).status.valueOr("") == "completed"; }, 30000));
        QCOMPARE(onlyRun(jobId).numFiles.valueOr(0), qint64(2));
        QCOMPARE(QFileInfo(dst + "/b.bin").size(), qint64(64 * 1024));
        QVERIFY(waitUntil([&] { return db_fixture::selectAll(dbFolder->file(), storedOutcome) == QList<QStringList>{{"success"}}; }, 10000));
        QVERIFY(!g->outcomeLost);
        QVERIFY2(!g->failure, qPrintable(g->failure.value_or(QString())));
    }

    // Not a test: counts how each kind of job ends when the program is busy for a while across the ends of
    // many jobs at once. TIDEWELL_OUTCOME_PROBE="runs:seconds[:kinds]" (kinds: a comma list, all by default).
    void probeOutcomes() {
        const QStringList probe = qEnvironmentVariable("TIDEWELL_OUTCOME_PROBE").split(':');
        if (probe.size() < 2) QSKIP("set TIDEWELL_OUTCOME_PROBE=runs:seconds to count outcomes");
        const int runs = probe[0].toInt(), seconds = probe[1].toInt();
        const QStringList kinds = probe.size() > 2 ? probe[2].split(',')
                                                   : QStringList{"explorer copy", "explorer move", "scheduled sync",
                                                                "job-manager run", "comparison copy", "comparison deletion"};
        for (const QString& kind : kinds) {
            for (const bool failing : {false, true}) {
                // Each job's reading: "right", "wrong" or "lost" (the engine no longer knew, and said so).
                std::vector<std::function<QString()>> readings;
                const QString base = QStringLiteral("probe/%1-%2").arg(QString(kind).replace(' ', '_')).arg(failing);
                // Every job of the batch runs (held back by a bandwidth limit) until the program is busy; the
                // limit is lifted from another thread once it is, so that they all end while it is.
                QCOMPARE(engineCall("core/bwlimit", Json{{"rate", "16k"}}).first, 200);
                for (int i = 0; i < runs; ++i) {
                    const auto [src, dst] = copyFolders(base + QString::number(i), failing);
                    if (kind == "explorer copy" || kind == "explorer move") {
                        const bool move = kind == "explorer move";
                        const qint64 id = awaitTask(move ? API::syncMoveJob(src, dst, JobGroupType::move, scope.get())
                                                         : API::syncCopyJob(src, dst, JobGroupType::copy, scope.get()));
                        const std::shared_ptr<JobEnd> end = handOver(id, move ? JobGroupType::move : JobGroupType::copy);
                        readings.push_back([end, failing, id]() -> QString {
                            if (!end->ended) return "not ended";
                            const JobGroupInfoRef g = awaitTask(jobGroupManager().getJobGroupInfo(QStringLiteral("job/%1").arg(id)));
                            if (g && g->outcomeLost) return "lost";
                            const bool ok = !end->failure;
                            if (ok != !failing) return "wrong";
                            return failing && !end->failure->contains(kFileFailure) ? "wrong" : "right";
                        });
                    } else if (kind == "scheduled sync" || kind == "job-manager run") {
                        const qint64 jobId = saveJob(base + QString::number(i), src, dst);
                        // Its engine job runs, and is followed, before the program is busy.
                        const QList<qint64> before = holder->followedJobs();
                        job_run::runSync(awaitTask(Job::get(jobId)), scope.get(), {.scheduledRun = kind == "scheduled sync"});
                        QVERIFY(waitUntil([&] {
                            for (qint64 n : holder->followedJobs())
                                if (!before.contains(n)) return true;
                            return false;
                        }, 10000));
                        readings.push_back([this, jobId, failing]() -> QString {
                            const History row = onlyRun(jobId);
                            const QString status = row.status.valueOr("running");
                            if (status == "running") return "not ended";
                            if (status == "unknown") return "lost";
                            if ((status == "completed") != !failing) return "wrong";
                            return failing && !row.failureDetails.valueOr("").contains(kFileFailure) ? "wrong" : "right";
                        });
                    } else {
                        // The comparison's copies and deletions read the job's status themselves.
                        const bool deletion = kind == "comparison deletion";
                        qint64 id = -1;
                        if (deletion) {
                            // A deletion that fails: its folder is not there.
                            const QString folder = failing ? src + "/gone" : src;
                            id = awaitTask(API::deleteMultipleFilesJob(QStringLiteral("/"), folder.mid(1), {(folder + "/a.txt").mid(1)},
                                                                       scope.get()));
                        } else {
                            id = awaitTask(API::copyFileJob(QStringLiteral("/"), src + "/a.txt", QStringLiteral("/"), dst + "/a.txt",
                                                            true, JobGroupType::copy, scope.get()));
                        }
                        auto status = std::make_shared<std::optional<JobStatus>>();
                        auto follow = [](qint64 n, std::shared_ptr<std::optional<JobStatus>> out) -> QCoro::Task<void> {
                            while (true) {
                                co_await QCoro::sleepFor(500ms);
                                JobStatus s = co_await API::getJobStatus(n);
                                if (s.finished.value_or(false)) {
                                    *out = std::move(s);
                                    co_return;
                                }
                            }
                        };
                        task::startDetached(follow(id, status), "probe");
                        readings.push_back([status, failing]() -> QString {
                            if (!*status) return "not ended";
                            if ((*status)->source == JobStatus::Source::lost) return "lost";
                            const bool ok = (*status)->error.value_or(QString()).isEmpty();
                            return ok != !failing ? "wrong" : "right";
                        });
                    }
                }
                {
                    const QUrl url(API::serverURL() + QStringLiteral("/core/bwlimit"));
                    QByteArray request = "POST /core/bwlimit HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
                    for (const auto& [name, value] : API::httpHeader())
                        if (name.toLower() == "authorization") request += name + ": " + value + "\r\n";
                    const QByteArray body = R"({"rate":"off"})";
                    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                    std::thread release([url, request] {
                        std::this_thread::sleep_for(300ms);
                        QTcpSocket socket;
                        socket.connectToHost(url.host(), quint16(url.port()));
                        if (!socket.waitForConnected(5000)) return;
                        socket.write(request);
                        socket.waitForBytesWritten(5000);
                        socket.waitForReadyRead(5000);
                    });
                    QThread::sleep(seconds);
                    release.join();
                }
                QMap<QString, int> counts;
                waitUntil([&] {
                    counts.clear();
                    for (const auto& read : readings) counts[read()] += 1;
                    return !counts.contains("not ended");
                }, 60000);
                qInfo().noquote() << QStringLiteral("PROBE %1 %2, busy %3 s: %4 runs: right %5, wrong %6, lost %7, not ended %8")
                                         .arg(kind, failing ? "failing" : "succeeding").arg(seconds).arg(runs)
                                         .arg(counts.value("right")).arg(counts.value("wrong")).arg(counts.value("lost"))
                                         .arg(counts.value("not ended"));
                QVERIFY(waitUntil([&] { return holder->activeJobCount() == 0 && holder->queuedJobCount() == 0; }, 60000));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestJobOutcome)
#include "test_job_outcome.moc"
