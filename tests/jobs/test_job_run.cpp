// Saved jobs run end to end on the real engine over temporary folders, with a real database file: the run
// and its child are followed to their end, leave their history rows, stored groups and transferred files,
// stamp the jobs and publish the destination folders; a long run shows its statistics while it runs; a
// short bidirectional run is checked.
// About 18 s, in the engine's runs: the long run is held back by a bandwidth limit for 4 s so that it is seen
// while it runs, and each short bidirectional run is followed by its check through the engine's command.
// ctest-cost: 18
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/job_runner.h"
#include "controller/provider/alert_provider.h"
#include "controller/provider/api_call_log_provider.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/job_transfer_provider.h"
#include "controller/task_scheduler.h"
#include "db/database_provider.h"
#include "db/history.h"
#include "db/job.h"
#include "model/global.h"
#include "model/job_group_manager.h"
#include "platform/process_info.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/local_job.h"
#include "support/rclone_engine.h"
#include "util/user_notice.h"

#include <signal.h>

using namespace test_support;
using namespace std::chrono_literals;

namespace {
class RecordingPresenter : public UserNoticePresenter {
public:
    QStringList events;
    void showNetworkErrorDialog(StateScope*, QObject*, const QString& message) override { events << "network: " + message; }
    void showTooManyOpenFilesDialog() override {}
    void showTransientMessage(QObject*, const QString& text, int) override { events << "message: " + text; }
    void closeTopRoute(QObject*) override { events << "close"; }
};

Json config(bool createEmptyDir = false) { return Json{{"createEmptyDir", createEmptyDir}, {"transfers", 2}}; }

QStringList files(const QString& root) {
    QStringList out;
    QDir base(root);
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (fi.isDir()) walk(fi.filePath());
            else out << base.relativeFilePath(fi.filePath());
        }
    };
    walk(root);
    out.sort();
    return out;
}
}  // namespace

class TestJobRun : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    RecordingPresenter presenter;
    std::unique_ptr<db_fixture::Folder> folder;
    std::unique_ptr<StateScope> scope;
    QString root;

    JobStatusNotifier* holder() { return scope->read(jobStatusProvider); }
    QList<History> historyOf(qint64 jobId) { return awaitTask(History::getHistoryOfJob(jobId)); }
    bool ended(qint64 jobId) {
        const QList<History> rows = historyOf(jobId);
        return !rows.isEmpty() && rows.last().status.valueOr("running") != "running";
    }
    bool idle() { return holder()->activeJobCount() == 0 && holder()->queuedJobCount() == 0 && job_run::recordsInFlight() == 0; }
    qint64 insert(Job& job) {
        job.id.set(awaitTask(Job::insert(job)));
        return *job.id.value();
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        engine.start();
        user_notice::install(&presenter);
        JobStatusNotifier::setTimingsForTests({.queueInterval = 50ms, .fastPoll = 50ms, .slowPoll = 50ms,
                                               .statusInterval = 100ms, .publishDelay = 500ms, .removePathDelay = 10ms});
    }
    void cleanupTestCase() { user_notice::install(nullptr); }
    void init() {
        folder = std::make_unique<db_fixture::Folder>();
        app_wiring::resetForTests();
        engine.select();
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        scope = std::make_unique<StateScope>();
        presenter.events.clear();
        root = engine.dataDir() + "/" + QString(QTest::currentTestFunction());
        QDir(root).removeRecursively();
        RcloneEngine::writeFile(root + "/src/a.txt", "alpha");
        RcloneEngine::writeFile(root + "/src/sub/b.txt", QByteArray(1000, 'b'));
    }
    void cleanup() {
        QVERIFY(waitUntil([&] { return idle(); }));
        QTest::qWait(200);  // the last transferred list and statistics started without waiting
        scope.reset();
        folder.reset();
    }

    void savedJobWithChildRunsToItsEnd() {
        Job parent = localJob("Nightly", Job::kTypeSync, root + "/src", root + "/dst1", config());
        const qint64 parentId = insert(parent);
        Job child = localJob("Nightly", Job::kTypeSync, root + "/src", root + "/dst2", config());
        child.isChildJob.set(QStringLiteral("true"));
        child.parentId.set(QString::number(parentId));
        const qint64 childId = insert(child);
        parent.anotherAddTargetList.set(QStringLiteral("[%1]").arg(childId));
        awaitTask(Job::update(parent));
        const QList<Job> children = awaitTask(Job::getChildJobs(parent));
        QCOMPARE(children.size(), 1);

        QObject dialog;
        // The stamp is written to the second: the run's stamps lie between these two, taken around it.
        QDateTime beforeRun = QDateTime::currentDateTime();
        beforeRun.setTime(QTime(beforeRun.time().hour(), beforeRun.time().minute(), beforeRun.time().second()));
        job_run::runSyncAndShowSnackBar(&dialog, scope.get(), parent, children);
        QVERIFY(waitUntil([&] { return ended(parentId) && ended(childId) && job_run::recordsInFlight() == 0; }, 30000));
        const QDateTime afterRun = QDateTime::currentDateTime();

        for (const qint64 id : {parentId, childId}) {
            const QList<History> rows = historyOf(id);
            QCOMPARE(rows.size(), 1);
            const History& h = rows.first();
            QCOMPARE(h.status.valueOr(""), QString("completed"));
            QCOMPARE(h.numFiles.valueOr(-1), qint64(2));
            QCOMPARE(h.numBytes.valueOr(-1), qint64(1005));
            QVERIFY(h.elapsedTime.valueOr(-1) >= 0);
            QCOMPARE(h.executionType.valueOr(-1), qint64(0));
            QVERIFY(h.failureDetails.isNull());
            const Job stamped = awaitTask(Job::get(id));
            const QDateTime last = QDateTime::fromString(stamped.lastExecution.valueOr(""), "yyyy-MM-dd HH:mm:ss");
            QVERIFY(last.isValid());
            const QString around = beforeRun.toString(Qt::ISODate) + " <= " + last.toString(Qt::ISODate) + " <= " +
                                   afterRun.toString(Qt::ISODate);
            QVERIFY2(beforeRun <= last && last <= afterRun, qPrintable(around));
        }
        QCOMPARE(files(root + "/dst1"), (QStringList{"a.txt", "sub/b.txt"}));
        QCOMPARE(files(root + "/dst2"), (QStringList{"a.txt", "sub/b.txt"}));
        QCOMPARE(presenter.events, (QStringList{"close", "message: Job Nightly started."}));

        // The destination folders are published for refresh.
        QVERIFY(waitUntil([&] { return holder()->state().size() == 2; }));
        QStringList published;
        for (const JobStatusItem& item : holder()->state()) published << item.path;
        published.sort();
        QCOMPARE(published, (QStringList{"/:" + root + "/dst1", "/:" + root + "/dst2"}));

        // Each group is stored with its transferred files in the database file.
        QVERIFY(waitUntil([&] {
            return db_fixture::selectAll(folder->file(), "SELECT COUNT(*) FROM TransferredItem") == QList<QStringList>{{"4"}};
        }));
        const auto groups = db_fixture::selectAll(
            folder->file(), "SELECT sessionId, jobGroupType, dstRemote, totalTransfers, totalBytes, errors, visible "
                            "FROM JobGroupInfo ORDER BY dstRemote");
        QCOMPARE(groups, (QList<QStringList>{{Global::sessionId(), "Sync", root + "/dst1", "2", "1005", "0", "1"},
                                             {Global::sessionId(), "Sync", root + "/dst2", "2", "1005", "0", "1"}}));
        const auto items = db_fixture::selectAll(folder->file(),
                                                 "SELECT g.dstRemote, t.name, t.size, t.error, t.checked FROM TransferredItem t "
                                                 "JOIN JobGroupInfo g ON g.id = t.jobGroupInfoId ORDER BY g.dstRemote, t.name");
        QCOMPARE(items, (QList<QStringList>{{root + "/dst1", "a.txt", "5", "", "0"},
                                            {root + "/dst1", "sub/b.txt", "1000", "", "0"},
                                            {root + "/dst2", "a.txt", "5", "", "0"},
                                            {root + "/dst2", "sub/b.txt", "1000", "", "0"}}));
        // The group carries the saved job that it runs.
        const QList<QStringList> names = db_fixture::selectAll(folder->file(), "SELECT jobGroupIdString FROM JobGroupInfo");
        bool parentFound = false;
        for (const QStringList& n : names)
            if (const JobGroupInfoRef g = jobGroupManager().getJobGroupInfoNoWait(n[0]); g && g->jobId == parentId)
                parentFound = g->finished;
        QVERIFY(parentFound);
    }

    void aRunThatFailsIsRecordedAsAnError() {
        Job job = localJob("Broken", Job::kTypeSync, root + "/missing", root + "/dst", config());
        const qint64 id = insert(job);
        QVERIFY(job_run::runSync(job, scope.get()));
        QVERIFY(waitUntil([&] { return ended(id); }, 30000));
        const History h = historyOf(id).first();
        QCOMPARE(h.status.valueOr(""), QString("error"));
        QVERIFY2(h.failureDetails.valueOr("").contains("directory not found"), qPrintable(h.failureDetails.valueOr("")));
        QCOMPARE(h.numFiles.valueOr(-1), qint64(0));
        QVERIFY(h.elapsedTime.valueOr(-1) >= 0);
        // The job's stamp follows the row, within the same record.
        QVERIFY(waitUntil([&] { return job_run::recordsInFlight() == 0; }));
        QVERIFY(!awaitTask(Job::get(id)).lastExecution.isNull());
    }

    // A filter rule that the engine cannot read: the engine refuses the run, and its own reason, not the status
    // of its reply, reaches the user: in the history row and the desktop notice of a scheduled run, in the
    // network-error dialog and the engine-call log of a run started by hand.
    void anEngineRefusalTellsTheEnginesReason_data() {
        QTest::addColumn<qint64>("type");
        QTest::addColumn<bool>("scheduled");
        QTest::newRow("one-way, scheduled") << qint64(Job::kTypeSync) << true;
        QTest::newRow("one-way, by hand") << qint64(Job::kTypeSync) << false;
        QTest::newRow("bidirectional with force, scheduled") << qint64(Job::kTypeBisync) << true;
        QTest::newRow("bidirectional with force, by hand") << qint64(Job::kTypeBisync) << false;
    }
    void anEngineRefusalTellsTheEnginesReason() {
        QFETCH(qint64, type);
        QFETCH(bool, scheduled);
        const QString reason = "mismatched '{{' and '}}'";
        Job job = localJob("Refused", type, root + "/src", root + "/dst",
                           Json{{"createEmptyDir", false}, {"forceSync", true}, {"excludeRulesEnabled", Json::array({"{{[**"})}});
        const qint64 id = insert(job);
        QList<job_run::CompletionNotice> notices;
        job_run::setCompletionNotifier([&](job_run::CompletionNotice n) -> QCoro::Task<void> {
            notices << n;
            co_return;
        });
        const auto noNotifier = qScopeGuard([] { job_run::setCompletionNotifier(nullptr); });
        QObject dialog;
        if (scheduled) QVERIFY(job_run::runSync(job, scope.get(), {.scheduledRun = true}));
        else job_run::runSyncAndShowSnackBar(&dialog, scope.get(), job, std::nullopt);

        QVERIFY(waitUntil([&] { return !scope->read(apiCallLogProvider)->state().isEmpty(); }));
        const APICallLog call = scope->read(apiCallLogProvider)->state().first();
        QCOMPARE(call.status, OperationStatus::failed);
        QVERIFY2(call.message.contains(reason), qPrintable(call.message));
        if (scheduled) {
            QVERIFY(waitUntil([&] { return !historyOf(id).isEmpty() && !notices.isEmpty(); }));
            const History h = historyOf(id).first();
            QCOMPARE(h.status.valueOr(""), QString("error"));
            const QString details = h.failureDetails.valueOr("");
            QVERIFY2(details.contains(reason) && !details.contains("Status Code"), qPrintable(details));
            QVERIFY2(notices.first().body.contains(reason) && !notices.first().body.contains("Status Code"),
                     qPrintable(notices.first().body));
            QVERIFY2(presenter.events.filter("network: ").isEmpty(), qPrintable(presenter.events.join('\n')));
        } else {
            QVERIFY(waitUntil([&] { return !presenter.events.filter("network: ").isEmpty(); }));
            const QString shown = presenter.events.filter("network: ").first();
            QVERIFY2(shown.contains(reason), qPrintable(shown));
        }
        QVERIFY(files(root + "/dst").isEmpty());
    }

    // Small files behind the engine's bandwidth limit: the run is watched while it moves them.
    void aLongRunShowsItsStatisticsWhileItRuns() {
        for (int i = 0; i < 30; ++i) RcloneEngine::writeFile(root + QStringLiteral("/src/many/f%1.bin").arg(i), QByteArray(4096, 'x'));
        QCOMPARE(engine.call("core/bwlimit", Json{{"rate", "30K"}}).first, 200);
        Job job = localJob("Many", Job::kTypeSync, root + "/src", root + "/dst", Json{{"createEmptyDir", false}, {"transfers", 1}});
        const qint64 id = insert(job);
        QVERIFY(job_run::runSync(job, scope.get()));

        CoreStatsNotifier* stats = scope->read(coreStatsProvider);
        bool sawRunning = false, sawProgress = false, sawInFlight = false;
        const bool done = waitUntil([&] {
            const QList<History> rows = historyOf(id);
            if (!rows.isEmpty() && rows.first().status.valueOr("") == "running") sawRunning = true;
            for (const JobStatsItemJobId& e : stats->state()) {
                const qint64 total = e.stats.totalBytes.value_or(0);
                if (total > 0 && e.stats.bytes.value_or(0) < total) sawProgress = true;
                if (e.stats.transferring() && !e.stats.transferring()->isEmpty()) sawInFlight = true;
            }
            return ended(id);
        }, 60000);
        engine.call("core/bwlimit", Json{{"rate", "off"}});
        QVERIFY(done);
        QVERIFY(sawRunning);
        QVERIFY(sawProgress);
        QVERIFY(sawInFlight);
        QCOMPARE(historyOf(id).first().numFiles.valueOr(-1), qint64(32));
        QVERIFY(waitUntil([&] { return stats->state().isEmpty(); }));
        QCOMPARE(files(root + "/dst").size(), 32);
    }

    // A bidirectional run that ended in under 5 s is run once more through the engine's command endpoint
    // (with the resync of the job); a clean check keeps the run completed. The job asks for empty folders, as
    // the wizard sets it, and the run is judged only once the engine has ended the check.
    void shortBidirectionalRunIsChecked() {
        RcloneEngine::writeFile(root + "/dst/only-there.txt", "2");
        Job job = localJob("Both ways", Job::kTypeBisync, root + "/src", root + "/dst",
                           Json{{"createEmptyDir", true}, {"resyncEnabled", true}});
        const qint64 id = insert(job);
        const auto engineJobs = [&] {
            QList<qint64> ids;
            for (const Json& n : engine.call("job/list").second.value("jobids", Json::array())) ids << n.get<qint64>();
            return ids;
        };
        const QList<qint64> before = engineJobs();
        const qint64 last = before.isEmpty() ? 0 : *std::max_element(before.begin(), before.end());
        QVERIFY(job_run::runSync(job, scope.get()));
        QVERIFY(waitUntil([&] { return ended(id); }, 30000));
        // The check is the one engine command since (the run's own start is a "sync/bisync" job): it has ended
        // once its job holds the command's output.
        QVERIFY(waitUntil([&] {
            for (qint64 n : engineJobs()) {
                if (n <= last) continue;
                const Json status = engine.call("job/status", Json{{"jobid", n}}).second;
                const Json output = status.value("output", Json::object());
                if (status.value("finished", false) && output.is_object() && output.contains("result")) return true;
            }
            return false;
        }, 30000));
        // The start and the check are both in the engine-call log.
        QVERIFY(waitUntil([&] { return scope->read(apiCallLogProvider)->state().size() == 2; }, 30000));
        for (const APICallLog& call : scope->read(apiCallLogProvider)->state()) QCOMPARE(call.status, OperationStatus::success);
        // The run is judged once the check's result is read: the job is free again from then on, and a check
        // that found an error would have raised the alert by then.
        QVERIFY(waitUntil([&] { return job_run::runPlace(id) == job_run::RunPlace::none; }));
        QCOMPARE(historyOf(id).first().status.valueOr(""), QString("completed"));
        QVERIFY2(!scope->read(globalAlertProvider)->state().show, qPrintable(scope->read(globalAlertProvider)->state().message));
        QCOMPARE(files(root + "/dst"), (QStringList{"a.txt", "only-there.txt", "sub/b.txt"}));
        QVERIFY(files(root + "/src").contains("only-there.txt"));
    }

    // The engine killed during a copy of 200 files: the run ends at once as failed, because the engine
    // stopped; what it had copied stays counted, and no file that was under way or cut short reads as done.
    // Every file the run saw is listed, live and in the stored group that the details show: those under way
    // as failed, with the bytes last read of them; the group's counts are those of the listed files.
    void anEngineKilledMidCopyEndsItsJobAsFailed() {
        RcloneEngine doomed;
        doomed.start({.extraArgs = {"--bwlimit", "8M"}});
        doomed.select();
        const auto back = qScopeGuard([&] { engine.select(); });
        const QString src = doomed.dataDir() + "/src";
        const QString dst = doomed.dataDir() + "/dst";
        constexpr qint64 kSize = 1024 * 1024;
        for (int i = 0; i < 200; ++i)
            RcloneEngine::writeFile(src + QStringLiteral("/f%1.bin").arg(i, 3, 10, QLatin1Char('0')), QByteArray(kSize, char('a' + i % 26)));
        Job job = localJob("Copy", Job::kTypeSync, src, dst, Json{{"createEmptyDir", false}, {"transfers", 4}});
        const qint64 id = insert(job);
        QVERIFY(job_run::runSync(job, scope.get()));
        JobGroupInfoRef group;
        QVERIFY(waitUntil([&] {
            const QList<JobGroupInfoRef> groups = scope->read(coreTransferredProvider)->state();
            group = groups.isEmpty() ? nullptr : groups.first();
            if (!group || group->transferred.size() < 10) return false;
            // A file half copied: each takes about half a second, so it is still under way when the engine dies.
            return std::any_of(group->transferring.cbegin(), group->transferring.cend(), [](const TransferredItem& t) {
                return t.size.value_or(0) > 0 && t.bytes.value_or(0) < *t.size / 2;
            });
        }, 30000));
        QVERIFY(::kill(pid_t(doomed.processId()), SIGKILL) == 0);

        QVERIFY(waitUntil([&] { return ended(id); }, 15000));
        const QString reason = "The engine stopped while the job ran.";
        const History h = historyOf(id).first();
        QCOMPARE(h.status.valueOr(""), QString("error"));
        // The files that the run left unfinished, each with the reason.
        const QStringList lines = h.failureDetails.valueOr("").split('\n');
        QVERIFY(!lines.isEmpty());
        for (const QString& line : lines) QVERIFY2(line.endsWith(" : " + reason), qPrintable(line));
        QVERIFY(group->finished);
        QCOMPARE(group->failure.value_or(""), reason);
        QVERIFY2(group->bytes > 0 && group->bytes < group->totalBytes, qPrintable(QString::number(group->bytes)));
        QVERIFY(waitUntil([&] { return idle(); }));
        // The files under way when the engine died (cut short, or with all their bytes but never reported
        // done) are failures.
        int failed = 0, done = 0;
        QSet<QString> seen;
        const QList<TransferJob> rows = JobTransferNotifier::_buildCombinedList({group});
        for (const TransferJob& row : rows) {
            if (!row.isChild) continue;
            seen.insert(row.name);
            QVERIFY(row.fileState != TransferFileState::copying);
            if (row.bytes < row.totalBytes || !row.error.isEmpty())
                QVERIFY2(row.fileState == TransferFileState::failed, qPrintable(row.toString()));
            if (row.fileState == TransferFileState::failed) ++failed;
            if (row.fileState == TransferFileState::done) ++done;
        }
        QVERIFY(failed > 0);
        QCOMPARE(rows.first().transfers, qint64(done));
        QCOMPARE(group->errors, qint64(failed));

        // The stored group, as the details show it after the run and after a restart.
        const QString groupName = group->jobGroupIdString;
        QList<QStringList> stored;
        QVERIFY(waitUntil([&] {
            stored = db_fixture::selectAll(folder->file(),
                                           "SELECT t.name, t.error, t.bytes, t.size FROM TransferredItem t JOIN JobGroupInfo g "
                                           "ON g.id = t.jobGroupInfoId WHERE g.jobGroupIdString = '" + groupName + "' ORDER BY t.name");
            return !stored.isEmpty();
        }));
        const QList<QStringList> counts = db_fixture::selectAll(
            folder->file(), "SELECT transfers, errors FROM JobGroupInfo WHERE jobGroupIdString = '" + groupName + "'");
        QCOMPARE(counts.size(), 1);
        int storedDone = 0, storedFailed = 0;
        QSet<QString> storedNames;
        for (const QStringList& item : stored) {
            const QString& name = item[0];
            storedNames.insert(name);
            const qint64 bytes = item[2].toLongLong(), size = item[3].toLongLong();
            const qint64 onDisk = QFileInfo(dst + "/" + name).size();
            if (item[1].isEmpty()) {
                ++storedDone;
                QCOMPARE(onDisk, kSize);  // listed as done: whole on disk
                QCOMPARE(bytes, kSize);
            } else {
                ++storedFailed;
                QCOMPARE(item[1], reason);
                QCOMPARE(size, kSize);
                QVERIFY2(bytes >= 0 && bytes <= size, qPrintable(item.join(' ')));
            }
        }
        QCOMPARE(storedNames, seen);  // every file of the live list, the unfinished ones included
        QVERIFY(storedFailed > 0);
        QCOMPARE(counts[0], (QStringList{QString::number(storedDone), QString::number(storedFailed)}));
        // Every file left part-written on disk that the run had seen is among the failed ones.
        for (const QFileInfo& fi : QDir(dst).entryInfoList(QDir::Files))
            if (fi.size() < kSize && seen.contains(fi.fileName()))
                QVERIFY2(std::any_of(stored.cbegin(), stored.cend(),
                                     [&](const QStringList& item) { return item[0] == fi.fileName() && !item[1].isEmpty(); }),
                         qPrintable(fi.fileName()));
    }

    // A run lists what it transferred, not what it only compared: a second run with one new file lists that
    // file alone, and one with nothing to copy lists none.
    void onlyTransferredFilesAreListed() {
        Job job = localJob("Again", Job::kTypeSync, root + "/src", root + "/dst", config());
        const qint64 id = insert(job);
        const auto listed = [&](int run) {
            QVERIFY(job_run::runSync(job, scope.get()));
            QVERIFY(waitUntil([&] { return historyOf(id).size() == run && ended(id); }, 30000));
            QVERIFY(waitUntil([&] { return idle(); }));
        };
        const auto storedFiles = [&] {
            return db_fixture::selectAll(folder->file(), "SELECT g.id, t.name, t.size FROM TransferredItem t JOIN JobGroupInfo g "
                                                         "ON g.id = t.jobGroupInfoId ORDER BY g.id, t.name");
        };
        listed(1);
        QVERIFY(waitUntil([&] { return storedFiles().size() == 2; }));
        RcloneEngine::writeFile(root + "/src/new.txt", "new");
        listed(2);
        QVERIFY(waitUntil([&] { return storedFiles().size() == 3; }));
        QCOMPARE(storedFiles().last().mid(1), (QStringList{"new.txt", "3"}));
        listed(3);
        // The third group is stored with its files in one transaction, none here.
        QVERIFY(waitUntil([&] {
            return db_fixture::selectAll(folder->file(), "SELECT COUNT(*) FROM JobGroupInfo") == QList<QStringList>{{"3"}};
        }));
        QCOMPARE(storedFiles().size(), 3);
    }

    // A job runs once at a time: from its start (a bidirectional run first runs its deletion check, a dry run
    // with no engine job to follow) until its last engine job (the check after a short run) has ended, a
    // second start is refused with the reason, and only one run reaches the engine. Once it has ended, the
    // job starts again.
    void aJobRunsOnceAtATime() {
        const QString src = root + "/src", dst = root + "/dst";
        QVERIFY(QDir().mkpath(dst));
        Job job = localJob("Once", Job::kTypeBisync, src, dst, Json{{"createEmptyDir", true}});
        const qint64 id = insert(job);
        APICallLogNotifier* calls = scope->read(apiCallLogProvider);
        QVERIFY(job_run::runSync(job, scope.get(), {.withResync = true}));
        QVERIFY(waitUntil([&] { return historyOf(id).size() == 1 && ended(id) && calls->state().size() == 2 && idle(); }, 30000));
        RcloneEngine::writeFile(src + "/new.txt", "new");
        const int before = int(calls->state().size());

        QVERIFY(job_run::runSync(job, scope.get()));  // its deletion check is under way
        QString refused;
        try {
            job_run::runSync(job, scope.get());
        } catch (const std::runtime_error& e) {
            refused = QString::fromUtf8(e.what());
        }
        QCOMPARE(refused, QStringLiteral("The job is already running: it starts again only once that run has ended."));
        // The check, the run and the check of the short run: three engine calls, one run.
        QVERIFY(waitUntil([&] { return historyOf(id).size() == 2 && ended(id) && idle(); }, 30000));
        QVERIFY2(waitUntil([&] { return int(calls->state().size()) == before + 3; }, 30000),
                 qPrintable(QString::number(calls->state().size() - before)));
        QTest::qWait(300);
        QCOMPARE(int(calls->state().size()), before + 3);
        QCOMPARE(historyOf(id).size(), 2);
        QCOMPARE(historyOf(id).last().status.valueOr(""), QString("completed"));
        QCOMPARE(files(dst), files(src));
        QVERIFY(!scope->read(globalAlertProvider)->state().show);
        // Ended: it starts again.
        QVERIFY(waitUntil([&] { return job_run::runPlace(id) == job_run::RunPlace::none; }, 10000));
        QVERIFY(job_run::runSync(job, scope.get()));
        QVERIFY(waitUntil([&] { return historyOf(id).size() == 3 && ended(id) && idle(); }, 30000));
        QCOMPARE(historyOf(id).last().status.valueOr(""), QString("completed"));
        QVERIFY(waitUntil([&] { return job_run::runPlace(id) == job_run::RunPlace::none; }, 10000));
    }

    // Another process (another window on the same database) that runs the job holds its claim file: while
    // that process lives, the job reads as running elsewhere and a start here is refused; once it has ended
    // its claim is taken over and the run goes ahead. A file whose process id now belongs to a later process
    // (its start differs) holds nothing.
    void aRunOfAnotherProcessHoldsTheJob() {
        Job job = localJob("Elsewhere", Job::kTypeSync, root + "/src", root + "/dst", Json{{"createEmptyDir", false}});
        const qint64 id = insert(job);
        const QString claims = task_scheduler::claimsFolderFor(database_provider::getDatabasePath()) + "/runs";
        QVERIFY(QDir().mkpath(claims));
        QProcess other;
        other.start("sleep", {"30"});
        QVERIFY(other.waitForStarted(30000));
        const auto end = qScopeGuard([&] { other.kill(); other.waitForFinished(30000); });
        const QString claim = claims + QStringLiteral("/job-%1.claim").arg(id);
        const auto writeClaim = [&](const QByteArray& text) {
            QFile::remove(claim);
            QFile f(claim);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            f.write(text);
        };
        // A file that a process left in a crash, naming its id and start, while a later process has that id:
        // no claim.
        const QByteArray pid = QByteArray::number(other.processId());
        writeClaim(pid + "\n" + "00000000-0000-0000-0000-000000000000/1\n");
        QVERIFY(job_run::runPlace(id) == job_run::RunPlace::none);
        // The process itself, with its start, or a file that names the id alone: claimed.
        writeClaim(pid + "\n" + process_info::startMark(other.processId()).toLatin1() + "\n");
        QVERIFY(job_run::runPlace(id) == job_run::RunPlace::elsewhere);
        writeClaim(pid + "\n");
        QVERIFY(job_run::runPlace(id) == job_run::RunPlace::elsewhere);
        QVERIFY_THROWS_EXCEPTION(job_run::RunAlreadyRunning, job_run::runSync(job, scope.get()));
        QTest::qWait(200);
        QVERIFY(historyOf(id).isEmpty());
        QVERIFY(QFile::exists(claim));

        other.kill();
        QVERIFY(other.waitForFinished(30000));
        QVERIFY(job_run::runPlace(id) == job_run::RunPlace::none);
        QVERIFY(job_run::runSync(job, scope.get()));
        QVERIFY(job_run::runPlace(id) == job_run::RunPlace::here);
        QVERIFY(waitUntil([&] { return historyOf(id).size() == 1 && ended(id) && idle(); }, 30000));
        QCOMPARE(historyOf(id).first().status.valueOr(""), QString("completed"));
        QVERIFY(waitUntil([&] { return job_run::runPlace(id) == job_run::RunPlace::none; }, 10000));
        QVERIFY(!QFile::exists(claim));
    }

    // A bidirectional run carries new, changed and deleted files of both sides over as the engine's bisync
    // command does, within its safety share of 50 %, also with empty folders asked for (as the wizard sets
    // it); a run that would delete more stops before it changes anything and says how many files it would
    // delete on which side; with "Force sync" the same run goes through.
    void bidirectionalRunsCarryDeletionsWithinTheSafetyShare() {
        const QString src = root + "/src", dst = root + "/dst";
        for (int i = 0; i < 8; ++i) RcloneEngine::writeFile(src + QStringLiteral("/f%1.txt").arg(i), "same");
        QVERIFY(QDir().mkpath(dst));  // the engine's bisync needs both sides
        Job job = localJob("Both ways", Job::kTypeBisync, src, dst, Json{{"createEmptyDir", true}});
        const qint64 id = insert(job);
        APICallLogNotifier* calls = scope->read(apiCallLogProvider);
        const auto runAndWait = [&](int rows, int callCount) {
            QVERIFY(job_run::runSync(job, scope.get(), {.withResync = rows == 1}));
            QVERIFY(waitUntil([&] { return historyOf(id).size() == rows && ended(id); }, 30000));
            // The check of a short run has ended too.
            QVERIFY2(waitUntil([&] { return calls->state().size() == callCount; }, 30000),
                     qPrintable(QString::number(calls->state().size())));
            QVERIFY(waitUntil([&] { return idle(); }));
        };
        const auto lastRun = [&] {
            const History h = historyOf(id).last();
            return h.status.valueOr("") + " " + h.failureDetails.valueOr("");
        };
        runAndWait(1, 2);  // the start and the check
        QCOMPARE(lastRun(), QString("completed "));
        QCOMPARE(files(dst), files(src));

        QFile::remove(src + "/f0.txt");
        QFile::remove(dst + "/f1.txt");
        RcloneEngine::writeFile(src + "/new-src.txt", "n1");
        RcloneEngine::writeFile(dst + "/new-dst.txt", "n2");
        RcloneEngine::writeFile(src + "/f2.txt", "changed on the source");
        runAndWait(2, 5);  // the safety check, the start and the check
        QCOMPARE(lastRun(), QString("completed "));
        const QStringList both{"a.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt", "f6.txt", "f7.txt", "new-dst.txt",
                               "new-src.txt", "sub/b.txt"};
        QCOMPARE(files(src), both);
        QCOMPARE(files(dst), both);
        QFile changed(dst + "/f2.txt");
        QVERIFY(changed.open(QIODevice::ReadOnly));
        QCOMPARE(changed.readAll(), QByteArray("changed on the source"));
        QVERIFY(!scope->read(globalAlertProvider)->state().show);

        // 7 of the 10 files gone on the source: over the share, nothing changes.
        for (const QString& name : both.mid(1, 7)) QFile::remove(src + "/" + name);
        QVERIFY(job_run::runSync(job, scope.get()));
        QVERIFY(waitUntil([&] { return historyOf(id).size() == 3; }, 30000));
        const History stopped = historyOf(id).last();
        QCOMPARE(stopped.status.valueOr(""), QString("error"));
        const QString reason = stopped.failureDetails.valueOr("");
        // The 7 deleted on the source would go on the destination.
        const QString losses = "it would delete 7 file(s) on Path2 \"" + dst + "\": 7 of 10 files on Path1";
        QVERIFY2(reason.startsWith(losses) && reason.contains("\"Force sync\""), qPrintable(reason));
        QVERIFY(scope->read(globalAlertProvider)->state().message.contains(losses));
        QCOMPARE(files(dst), both);

        Json forced{{"createEmptyDir", true}, {"forceSync", true}};
        job.configJson.set(dumpJson(forced));
        awaitTask(Job::update(job));
        QVERIFY(job_run::runSync(job, scope.get()));
        QVERIFY(waitUntil([&] { return historyOf(id).size() == 4 && ended(id); }, 30000));
        QCOMPARE(lastRun(), QString("completed "));
        QCOMPARE(files(dst), files(src));
        QCOMPARE(files(dst).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestJobRun)
#include "test_job_run.moc"
