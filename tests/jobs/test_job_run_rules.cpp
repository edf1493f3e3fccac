// The job runner's rules on a stub engine: what the configuration document sends, the started or failed
// message, how the end step fills the history row, the check of a short bidirectional run, the completion
// notice, and the scan of a command run's JSON log.
// ctest-cost: 13
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/job_runner.h"
#include "controller/provider/alert_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/usage_data_collector.h"
#include "db/history.h"
#include "db/job.h"
#include "model/job_group_manager.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/stub_job_engine.h"
#include "util/user_notice.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
class RecordingPresenter : public UserNoticePresenter {
public:
    QStringList events;  // "message: <text>", "close", "network: <text>"
    void showNetworkErrorDialog(StateScope*, QObject*, const QString& message) override { events << "network: " + message; }
    void showTooManyOpenFilesDialog() override {}
    void showTransientMessage(QObject*, const QString& text, int ms) override {
        events << QStringLiteral("message: %1 (%2 ms)").arg(text).arg(ms);
    }
    void closeTopRoute(QObject*) override { events << "close"; }
    void showAlert(QObject*, const QString& title, const QString& message) override {
        events << QStringLiteral("alert: %1: %2").arg(title, message);
    }
};

Job savedJob(qint64 type, const Json& config, const QString& title = "Photos") {
    Job job;
    job.title.set(title);
    job.type.set(type);
    job.srcRemote.set(QStringLiteral("src"));
    job.srcPath.set(QStringLiteral("pics"));
    job.dstRemote.set(QStringLiteral("dst"));
    job.dstPath.set(QStringLiteral("backup"));
    job.configJson.set(dumpJson(config));
    job.isChildJob.set(QStringLiteral("false"));
    return job;
}
}  // namespace

class TestJobRunRules : public QObject {
    Q_OBJECT
    RecordingPresenter presenter;
    std::unique_ptr<db_fixture::Folder> folder;
    std::unique_ptr<StubJobEngine> engine;
    std::unique_ptr<StateScope> scope;
    QList<job_run::CompletionNotice> notices;

    Job stored(qint64 type, const Json& config, const QString& title = "Photos") {
        Job job = savedJob(type, config, title);
        job.id.set(awaitTask(Job::insert(job)));
        return job;
    }
    QList<History> historyOf(const Job& job) { return awaitTask(History::getHistoryOfJob(*job.id.value())); }
    bool ended(const Job& job) {
        const QList<History> rows = historyOf(job);
        return !rows.isEmpty() && rows.last().status.valueOr("") != "running";
    }
    JobStatusNotifier* holder() { return scope->read(jobStatusProvider); }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        user_notice::install(&presenter);
        JobStatusNotifier::setTimingsForTests({.queueInterval = 20ms, .fastPoll = 10ms, .slowPoll = 20ms,
                                               .statusInterval = 40ms, .publishDelay = 50ms, .removePathDelay = 10ms});
        job_run::setTimingsForTests({.notificationDelay = 20ms, .startedMessageMs = 3000});
        API::setCommandPollIntervalForTests(10ms);
        job_run::setCompletionNotifier([this](job_run::CompletionNotice n) -> QCoro::Task<void> {
            notices << n;
            co_return;
        });
    }
    void cleanupTestCase() {
        user_notice::install(nullptr);
        job_run::setCompletionNotifier(nullptr);
    }
    void init() {
        folder = std::make_unique<db_fixture::Folder>();
        engine = std::make_unique<StubJobEngine>();
        app_wiring::resetForTests();
        engine->stub.select();
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        scope = std::make_unique<StateScope>();
        presenter.events.clear();
        notices.clear();
        root_state::setRootStateRef(nullptr, nullptr);
    }
    void cleanup() {
        QVERIFY(waitUntil([&] { return holder()->activeJobCount() == 0 && holder()->queuedJobCount() == 0; }));
        QVERIFY(waitUntil([&] { return job_run::recordsInFlight() == 0; }));
        QTest::qWait(100);  // requests started without waiting come back from the stub
        root_state::setRootStateRef(nullptr, nullptr);
        scope.reset();
        engine.reset();
        folder.reset();
    }

    void documentDecidesTheRequest_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("withResync");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("body");  // the request body without the source and destination
        QTest::newRow("one-way, fallbacks")
            << 7 << false << R"({"createEmptyDir":true})" << "sync/sync"
            << R"({"createEmptySrcDirs":true,"_async":true,"_config":{"Transfers":4,"Checkers":8,"MultiThreadStreams":0,"Retries":3,"CheckSum":false},"_filter":{"ExcludeRule":[]}})";
        QTest::newRow("one-way ignores resync and force, limits only when enabled")
            << 7 << true
            << R"({"createEmptyDir":false,"resyncEnabled":true,"forceSync":true,"maxAge":"7d","maxAgeEnabled":false,"maxSize":"100","maxSizeEnabled":true,"maxDepth":"2","maxDepthEnabled":true,"transfers":2,"numEqualityCheckers":3,"retries":1,"multiThreadStreams":5,"checkSumEnabled":true,"excludeRulesEnabled":["*.tmp"]})"
            << "sync/sync"
            << R"({"createEmptySrcDirs":false,"_async":true,"_config":{"Transfers":2,"Checkers":3,"MultiThreadStreams":5,"Retries":1,"CheckSum":true,"MaxDepth":2},"_filter":{"MaxSize":"100M","ExcludeRule":["*.tmp"]}})";
        QTest::newRow("bidirectional run with resync asked for")
            << 8 << true << R"({"createEmptyDir":false,"resyncEnabled":false,"forceSync":true,"maxAge":"7d","maxAgeEnabled":true})"
            << "sync/bisync"
            << R"({"resync":true,"force":true,"checkSync":"true","_async":true,"_config":{"Transfers":4,"Checkers":8,"MultiThreadStreams":0,"Retries":3,"CheckSum":false},"_filter":{"MaxAge":"7d","ExcludeRule":[]}})";
        QTest::newRow("other types run one-way") << 3 << false << R"({"createEmptyDir":false})" << "sync/sync"
            << R"({"createEmptySrcDirs":false,"_async":true,"_config":{"Transfers":4,"Checkers":8,"MultiThreadStreams":0,"Retries":3,"CheckSum":false},"_filter":{"ExcludeRule":[]}})";
    }
    void documentDecidesTheRequest() {
        QFETCH(int, type);
        QFETCH(bool, withResync);
        QFETCH(QString, config);
        QFETCH(QString, endpoint);
        QFETCH(QString, body);
        const Job job = stored(type, parseJson(config));
        QVERIFY(job_run::runSync(job, scope.get(), {.withResync = withResync}));
        QVERIFY(waitUntil([&] { return !engine->stub.requestsTo(endpoint.toUtf8()).isEmpty(); }));
        Json sent = parseJson(engine->stub.requestsTo(endpoint.toUtf8()).first().body);
        QCOMPARE(fromStd(sent.value(type == 8 ? "path1" : "srcFs", std::string())), QString("src:pics"));
        QCOMPARE(fromStd(sent.value(type == 8 ? "path2" : "dstFs", std::string())), QString("dst:backup"));
        sent.erase(type == 8 ? "path1" : "srcFs");
        sent.erase(type == 8 ? "path2" : "dstFs");
        QCOMPARE(dumpJson(sent), body);
        engine->finish(1);
        QVERIFY(waitUntil([&] { return ended(job); }));
    }

    void documentsThatCannotBeReadStopTheRun_data() {
        QTest::addColumn<QString>("config");
        QTest::newRow("not JSON") << "{nope";
        QTest::newRow("no createEmptyDir") << R"({"transfers":4})";
        QTest::newRow("integer as text") << R"({"createEmptyDir":true,"transfers":"4"})";
        QTest::newRow("integer as real") << R"({"createEmptyDir":true,"retries":2.5})";
        QTest::newRow("flag as text") << R"({"createEmptyDir":"true"})";
        QTest::newRow("rules not texts") << R"({"createEmptyDir":true,"excludeRulesEnabled":[1]})";
        QTest::newRow("enabled limit not a text") << R"({"createEmptyDir":true,"maxAgeEnabled":true,"maxAge":7})";
        // A source that starts with "-" would reach a command run as an engine flag (a local folder is
        // written from "/", so only a remote's name can begin so: a job file edited by hand).
        QTest::newRow("source like a flag") << "-n";
    }
    void documentsThatCannotBeReadStopTheRun() {
        QFETCH(QString, config);
        Job job = savedJob(7, Json::object());
        if (config.startsWith('-')) {
            job.configJson.set(R"({"createEmptyDir":true})");
            job.srcRemote.set(config);
            job.srcPath.set("pics");
        } else {
            job.configJson.set(config);
        }
        Job child = savedJob(7, Json{{"createEmptyDir", false}});
        QVERIFY_THROWS_EXCEPTION(job_run::RunRefused, job_run::planSync(job));
        // Run from the manager: nothing starts, and the user reads why.
        job_run::runSyncAndShowSnackBar(nullptr, scope.get(), job, QList<Job>{child});
        QTest::qWait(100);
        // Nothing that starts work reaches the engine (a status question of an earlier case may still come).
        QStringList started;
        for (const StubRequest& r : engine->stub.requests())
            if (!r.path.startsWith("job/") && r.path != "core/stats" && r.path != "core/version" && r.path != "rc/noop")
                started << QString::fromUtf8(r.path);
        QVERIFY2(started.isEmpty(), qPrintable(started.join(", ")));
        QCOMPARE(presenter.events.size(), 1);
        QVERIFY2(presenter.events.first().startsWith("alert: Error: The job cannot run: "), qPrintable(presenter.events.first()));
        QVERIFY(!job_run::runSync(std::nullopt, scope.get()));
    }

    // "Started" only for a run that the engine gave a number; a start that failed shows the failure text and
    // leaves the dialog open, with no history row and nothing followed.
    void startedOrFailedMessage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("started") << 200 << QStringList{"close", "message: Job Photos started. (3000 ms)"};
        QTest::newRow("failed") << 500 << QStringList{"message: Failed to complete Photos request. (3000 ms)"};
    }
    void startedOrFailedMessage() {
        QFETCH(int, status);
        QFETCH(QStringList, events);
        if (status != 200)
            engine->stub.on("sync/sync", [status](const StubRequest&) {
                return StubResponse{.status = status, .body = "{\"error\":\"boom\"}"};
            });
        const Job job = stored(7, Json{{"createEmptyDir", false}});
        QObject dialog;
        job_run::runSyncAndShowSnackBar(&dialog, scope.get(), job, std::nullopt);
        QVERIFY(presenter.events.isEmpty());  // nothing before the engine has answered
        QVERIFY(waitUntil([&] { return presenter.events.filter("message:").size() == 1; }));
        presenter.events.removeIf([](const QString& e) { return e.startsWith("network:"); });
        QCOMPARE(presenter.events.join(" | "), events.join(" | "));
        if (status == 200) {
            engine->finish(1);
            QVERIFY(waitUntil([&] { return ended(job); }));
            return;
        }
        QTest::qWait(100);
        QVERIFY(historyOf(job).isEmpty());
        QCOMPARE(holder()->queuedJobCount() + holder()->activeJobCount(), 0);
    }

    void childJobsRunAfterTheJob_data() {
        QTest::addColumn<int>("children");  // -1: none given
        QTest::newRow("none given") << -1;
        QTest::newRow("empty list") << 0;
        QTest::newRow("one child") << 1;
    }
    void childJobsRunAfterTheJob() {
        QFETCH(int, children);
        UsageDataCollector::resetForTests({});
        const Job job = stored(7, Json{{"createEmptyDir", false}});
        std::optional<QList<Job>> list;
        if (children >= 0) list = QList<Job>{};
        if (children == 1) {
            Job child = savedJob(7, Json{{"createEmptyDir", false}}, "Photos");
            child.dstPath.set(QStringLiteral("second"));
            child.isChildJob.set(QStringLiteral("true"));
            child.id.set(awaitTask(Job::insert(child)));
            list->append(child);
        }
        job_run::runSyncAndShowSnackBar(nullptr, scope.get(), job, list);
        const int runs = children == 1 ? 2 : 1;
        QVERIFY(waitUntil([&] { return engine->stub.requestsTo("sync/sync").size() == runs; }));
        QCOMPARE(fromStd(parseJson(engine->stub.requestsTo("sync/sync").last().body).value("dstFs", std::string())),
                 runs == 2 ? QString("dst:second") : QString("dst:backup"));
        QVERIFY(waitUntil([] { return !UsageDataCollector::instance().queued().isEmpty(); }));
        const Json event = UsageDataCollector::instance().queued().last();
        QVERIFY(event["event"] == "on_run_sync");
        QVERIFY(event["parameters"]["1_to_n"] == (children == 1));
        for (qint64 id = 1; id <= runs; ++id) engine->finish(id);
        QVERIFY(waitUntil([&] { return ended(job); }));
    }

    // A 200 answer without a job number gives 0, which is recorded and followed like any other number; a job
    // deleted while it ran is not written back.
    void jobNumberZeroAndADeletedJob() {
        engine->stub.on("sync/sync", [](const StubRequest&) { return StubResponse{.body = "{}"}; });
        const Job job = stored(7, Json{{"createEmptyDir", false}});
        QVERIFY(job_run::runSync(job, scope.get()));
        QVERIFY(waitUntil([&] { return historyOf(job).size() == 1 && holder()->isFollowed(0); }));
        awaitTask(Job::delete_(*job.id.value()));
        engine->finish(0);
        QVERIFY(waitUntil([&] { return ended(job); }));
        QCOMPARE(historyOf(job).first().status.valueOr(""), QString("completed"));
        QCOMPARE(db_fixture::selectAll(folder->file(), "SELECT COUNT(*) FROM job"), (QList<QStringList>{{"0"}}));
    }

    void endStepFillsTheHistoryRow_data() {
        QTest::addColumn<QString>("stats");
        QTest::addColumn<QString>("transferred");
        QTest::addColumn<QString>("jobError");  // the engine ends the job without success with this text
        QTest::addColumn<QString>("expected");  // status elapsed numFiles numBytes failureDetails
        QTest::newRow("completed") << R"({"transferTime":3725.9,"totalBytes":900,"totalTransfers":3,"errors":0})" << "[]"
                                   << "" << "completed 3725 3 900 NULL";
        QTest::newRow("job failed without a counted error") << R"({"errors":0})" << "[]" << "source not found"
                                                            << "error 0 0 0 The run ended with an error. Check the job's "
                                                               "folders and the connection, then run the job again. "
                                                               "(Engine: source not found)";
        QTest::newRow("errors with texts")
            << R"({"transferTime":2,"totalBytes":10,"totalTransfers":2,"errors":2})"
            << R"([{"name":"a.txt","error":"","size":1,"bytes":1},{"name":"b.bin","error":"write failed","size":1,"bytes":0},{"name":"c.bin","error":"gone","size":1,"bytes":0}])"
            << "2 errors" << "error 2 2 10 b.bin : write failed\nc.bin : gone";
        QTest::newRow("errors in the order the engine reported them")
            << R"({"transferTime":2,"totalBytes":10,"totalTransfers":3,"errors":2})"
            << R"([{"name":"z.bin","error":"write failed","size":1,"bytes":0},{"name":"a.txt","error":"","size":1,"bytes":1},{"name":"c.bin","error":"gone","size":1,"bytes":0}])"
            << "2 errors" << "error 2 3 10 z.bin : write failed\nc.bin : gone";
        QTest::newRow("errors without texts") << R"({"transferTime":1,"totalBytes":0,"totalTransfers":0,"errors":2})" << "[]"
                                              << "" << "error 1 0 0 NULL";
        QTest::newRow("errors without texts, the engine failed the job")
            << R"({"transferTime":1,"totalBytes":0,"totalTransfers":0,"errors":2})" << "[]" << "2 errors"
            << "error 1 0 0 NULL";
    }
    void endStepFillsTheHistoryRow() {
        QFETCH(QString, stats);
        QFETCH(QString, transferred);
        QFETCH(QString, jobError);
        QFETCH(QString, expected);
        const Job job = stored(7, Json{{"createEmptyDir", false}});
        engine->job(1).stats = parseJson(stats);
        engine->job(1).transferred = parseJson(transferred);
        QVERIFY(job_run::runSync(job, scope.get(), {.scheduledRun = true}));
        QVERIFY(waitUntil([&] { return historyOf(job).size() == 1; }));
        const History running = historyOf(job).first();
        QCOMPARE(running.status.valueOr(""), QString("running"));
        QCOMPARE(running.executionType.valueOr(-1), qint64(1));
        QVERIFY(QDateTime::fromString(running.startTime.valueOr(""), Qt::ISODateWithMs).isValid());
        QVERIFY(running.elapsedTime.isNull());
        // The saved job is recorded in the run's group, so the job manager sees it running.
        QVERIFY(waitUntil([&] {
            const JobGroupInfoRef g = jobGroupManager().getJobGroupInfoNoWait("job/1");
            return g && g->jobId == job.id.value();
        }));
        // The transferred files of the last cycle are what the end step reads.
        QVERIFY(waitUntil([&] { return engine->requestsAbout("core/transferred", 1) > 0; }));
        QTest::qWait(50);
        engine->job(1).error = jobError;
        engine->finish(1, jobError.isEmpty());
        QVERIFY(waitUntil([&] { return ended(job); }));
        const History h = historyOf(job).first();
        const QString details = h.failureDetails.isNull() ? "NULL" : *h.failureDetails.value();
        QCOMPARE(QStringList({h.status.valueOr(""), QString::number(h.elapsedTime.valueOr(-1)),
                              QString::number(h.numFiles.valueOr(-1)), QString::number(h.numBytes.valueOr(-1)), details})
                     .join(' '),
                 expected);
        // The job's stamp follows the row, within the same record.
        QVERIFY(waitUntil([&] { return job_run::recordsInFlight() == 0; }));
        const Job after = awaitTask(Job::get(*job.id.value()));
        QVERIFY(QDateTime::fromString(after.lastExecution.valueOr(""), "yyyy-MM-dd HH:mm:ss").isValid());
        QVERIFY(waitUntil([&] { return holder()->state().size() == 1; }));
        QCOMPARE(holder()->state()[0].path, QString("dst:backup"));
    }

    // After the job status holder has read the job's end, the engine stops answering, or answers that it no
    // longer knows the job (it forgets finished jobs a few seconds after their end): the end step, which runs
    // while the holder holds its queue lock, is not held up and records the run as the holder read it.
    void anEngineThatNoLongerAnswersForTheJobLeavesTheEndStepAlone_data() {
        QTest::addColumn<bool>("forgets");  // false: it never answers again
        QTest::newRow("the engine stops answering") << false;
        QTest::newRow("the engine has forgotten the job") << true;
    }
    void anEngineThatNoLongerAnswersForTheJobLeavesTheEndStepAlone() {
        QFETCH(bool, forgets);
        const job_run::Timings before = job_run::timings();
        job_run::Timings shortCheck = before;
        shortCheck.statusCheckTimeout = 300ms;
        job_run::setTimingsForTests(shortCheck);
        // Every other request would wait for its answer longer than this test lives: only the end step's own
        // short time-out can let it go on.
        const std::chrono::milliseconds head = API::headTimeout();
        API::setHeadTimeoutForTests(std::chrono::hours(1));
        bool toldFinished = false;
        engine->stub.on("job/status", [this, &toldFinished, forgets](const StubRequest&) {
            if (toldFinished && forgets)
                return StubResponse{.status = 500, .body = "{\"error\":\"job not found\",\"status\":500}"};
            if (toldFinished) return StubResponse{.neverAnswer = true};
            const bool finished = engine->job(1).finished;
            toldFinished = finished;
            const Json body{{"id", 1}, {"finished", finished}, {"success", true}, {"error", ""}, {"group", "job/1"}};
            return StubResponse{.body = QByteArray::fromStdString(body.dump())};
        });
        const Job job = stored(7, Json{{"createEmptyDir", false}});
        QVERIFY(job_run::runSync(job, scope.get()));
        QVERIFY(waitUntil([&] { return historyOf(job).size() == 1; }));
        engine->finish(1);
        QVERIFY(waitUntil([&] { return toldFinished; }));
        const bool ended = waitUntil([&] { return this->ended(job); }, 30000);
        job_run::setTimingsForTests(before);
        API::setHeadTimeoutForTests(head);
        QVERIFY(ended);
        QCOMPARE(historyOf(job).first().status.valueOr(""), QString("completed"));
    }

    void shortBidirectionalRunIsChecked_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("transferTime");
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("commandStatus");
        QTest::addColumn<bool>("commandFailed");
        QTest::addColumn<QString>("alert");  // the start of the global alert; empty: none
        const QByteArray failing = R"({"level":"notice","msg":"fine"}{"level":"error","msg":"path1 missing"})"
                                   "\n" R"({"level":"error","msg":"bisync aborted"})";
        const QString failingAlert = "Error: path1 missing\n\nbisync aborted";
        QTest::newRow("4 s, check fails") << 8 << 4.0 << failing << true << "error" << 200 << false << failingAlert;
        QTest::newRow("4 s, check passes") << 8 << 4.9 << QByteArray(R"({"level":"notice","msg":"ok"})") << true
                                           << "completed" << 200 << false << "";
        // A check that could not be made is no "no error".
        QTest::newRow("4 s, check not answered") << 8 << 4.0 << QByteArray("{}") << true << "error" << 500 << false
                                                 << "Error: Status Code: 500";
        // A command the engine refused prints no log, only its own lines: the run failed, with that reason.
        QTest::newRow("4 s, check refused by the engine")
            << 8 << 4.0 << QByteArray("Error: unknown flag: --x\nUsage:\n  rclone bisync\n") << true << "error" << 200
            << true << "Error: Error: unknown flag: --x";
        QTest::newRow("5 s: not checked") << 8 << 5.0 << failing << false << "completed" << 200 << false << "";
        QTest::newRow("one-way: never checked") << 7 << 1.0 << failing << false << "completed" << 200 << false << "";
    }
    void shortBidirectionalRunIsChecked() {
        QFETCH(int, type);
        QFETCH(double, transferTime);
        QFETCH(QByteArray, log);
        QFETCH(bool, checked);
        QFETCH(QString, status);
        QFETCH(int, commandStatus);
        QFETCH(bool, commandFailed);
        QFETCH(QString, alert);
        engine->commandOutput = log;
        engine->commandStatus = commandStatus;
        engine->commandFailed = commandFailed;
        engine->job(1).stats = Json{{"transferTime", transferTime}, {"errors", 0}};
        const Job job = stored(type, Json{{"createEmptyDir", false}, {"resyncEnabled", false}});
        QVERIFY(job_run::runSync(job, scope.get(), {.withResync = true}));
        QVERIFY(waitUntil([&] { return historyOf(job).size() == 1; }));
        engine->finish(1);
        QVERIFY(waitUntil([&] { return ended(job); }));
        if (checked) {
            QVERIFY(waitUntil([&] { return !engine->stub.requestsTo("core/command").isEmpty(); }));
            const Json command = parseJson(engine->stub.requestsTo("core/command").first().body);
            QVERIFY(command["command"] == "bisync");
            // The check is a dry run: it changes nothing and never starts over with --resync.
            QVERIFY(std::find(command["arg"].begin(), command["arg"].end(), Json("--dry-run")) != command["arg"].end());
            QVERIFY(std::find(command["arg"].begin(), command["arg"].end(), Json("--resync")) == command["arg"].end());
            QVERIFY(waitUntil([&] { return historyOf(job).first().status.valueOr("") == status; }));
        } else {
            QTest::qWait(200);
            QVERIFY(engine->stub.requestsTo("core/command").isEmpty());
        }
        QCOMPARE(historyOf(job).first().status.valueOr(""), status);
        const AlertState shown = scope->read(globalAlertProvider)->state();
        if (alert.isEmpty()) QVERIFY(!shown.show);
        else QVERIFY2(shown.show && shown.message.startsWith(alert), qPrintable(shown.message));
    }

    // A short bidirectional run is under way until the check that follows it has ended: its job stays
    // claimed while the check's engine job runs, and is free once that has ended.
    void theClaimLastsThroughTheCheckAfterAShortRun() {
        qint64 checkJob = -1;
        engine->stub.on("core/command", [this, &checkJob](const StubRequest&) {
            checkJob = engine->nextJobId++;
            StubJobEngine::Job& j = engine->job(checkJob);
            j.output = Json{{"error", false}, {"result", R"({"level":"notice","msg":"ok"})"}};
            return StubResponse{.body = QByteArray::fromStdString(Json{{"jobid", checkJob}}.dump())};
        });
        engine->job(1).stats = Json{{"transferTime", 1.0}, {"errors", 0}};
        const Job job = stored(8, Json{{"createEmptyDir", false}, {"resyncEnabled", false}});
        QVERIFY(job_run::runSync(job, scope.get(), {.withResync = true}));
        QVERIFY(waitUntil([&] { return historyOf(job).size() == 1; }));
        engine->finish(1);
        QVERIFY(waitUntil([&] { return ended(job) && checkJob > 0; }));
        // The run's own engine job has ended and its record is written; the check still runs.
        QTest::qWait(300);
        QCOMPARE(job_run::runPlace(*job.id.value()), job_run::RunPlace::here);
        QVERIFY_THROWS_EXCEPTION(job_run::RunAlreadyRunning, job_run::runSync(job, scope.get()));
        engine->finish(checkJob);
        QVERIFY(waitUntil([&] { return job_run::runPlace(*job.id.value()) == job_run::RunPlace::none; }));
        QCOMPARE(historyOf(job).size(), 1);
        QCOMPARE(historyOf(job).first().status.valueOr(""), QString("completed"));
    }

    // Another program holds the database across the end of a run: the job is free again as soon as its engine
    // job has ended, while its record still waits for the database; the completion notification waits for the
    // record and shows once it is written.
    void whileTheRecordWaitsTheJobIsFreeAndNothingTellsItsEnd() {
        QObject view;
        root_state::setRootStateRef(scope.get(), &view);
        engine->job(1).stats = Json{{"transfers", 2}, {"totalTransfers", 2}, {"totalBytes", 70}, {"errors", 0}};
        const Job job = stored(7, Json{{"createEmptyDir", false}});
        const qint64 id = *job.id.value();
        QVERIFY(job_run::runSync(job, scope.get()));
        QVERIFY(waitUntil([&] { return historyOf(job).size() == 1 && job_run::recordsInFlight() == 0; }));
        {
            db_fixture::DatabaseHold held(folder->file());
            QVERIFY2(held.take(), qPrintable(held.error()));
            engine->finish(1);
            QVERIFY(waitUntil([&] { return job_run::recordsInFlight() > 0 && holder()->activeJobCount() == 0; }));
            QVERIFY(waitUntil([&] { return job_run::runPlace(id) == job_run::RunPlace::none; }, 2000));
            QTest::qWait(300);
            QVERIFY(job_run::recordsInFlight() > 0);
            QVERIFY(notices.isEmpty());
            QVERIFY(held.release());
        }
        QVERIFY(waitUntil([&] { return ended(job); }, 20000));
        QVERIFY(waitUntil([&] { return notices.size() == 1; }));
        QCOMPARE(notices.first().title, QString("Photos"));
        QCOMPARE(historyOf(job).first().status.valueOr(""), QString("completed"));
    }

    void completionNotice_data() {
        QTest::addColumn<bool>("mainPage");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no main page: none") << false << "Photos" << "";
        QTest::newRow("titled") << true << "Photos"
                                << "Photos|Completed sync from src:pics to dst:backup\n|Status: Success|Files: 2 / 3|Bytes: 70|Execution Type Manual|job/1";
        QTest::newRow("untitled") << true << ""
                                  << "Sync completed|Completed sync from src:pics to dst:backup\n|Status: Success|Files: 2 / 3|Bytes: 70|Execution Type Manual|job/1";
    }
    void completionNotice() {
        QFETCH(bool, mainPage);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QObject view;
        if (mainPage) root_state::setRootStateRef(scope.get(), &view);
        engine->job(1).stats = Json{{"transfers", 2}, {"totalTransfers", 3}, {"totalBytes", 70}, {"errors", 0}};
        const Job job = stored(7, Json{{"createEmptyDir", false}}, title);
        QVERIFY(job_run::runSync(job, scope.get()));
        QVERIFY(waitUntil([&] { return historyOf(job).size() == 1; }));
        engine->finish(1);
        QVERIFY(waitUntil([&] { return ended(job); }));
        if (expected.isEmpty()) {
            QTest::qWait(150);
            QVERIFY(notices.isEmpty());
            return;
        }
        QVERIFY(waitUntil([&] { return notices.size() == 1; }));
        const job_run::CompletionNotice& n = notices.first();
        QCOMPARE((QStringList{n.title, n.body} + n.lines + QStringList{n.payload}).join('|'), expected);
    }

    void collectRunResult_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << R"({"error":false,"details":[]})";
        QTest::newRow("notices only") << R"({"level":"notice","msg":"a"} {"level":"info","msg":"b"})"
                                      << R"({"error":false,"details":[]})";
        QTest::newRow("errors in order") << "text {\"level\":\"error\",\"msg\":\"one\"}\n{\"level\":\"error\",\"msg\":\"two\"}"
                                         << R"({"error":true,"details":["one","two"]})";
        QTest::newRow("undecodable stops the scan") << R"({"level":"error","msg":"one"}{bad}{"level":"error","msg":"two"})"
                                                    << R"({"error":true,"details":["one"]})";
        QTest::newRow("blank object skipped") << R"({ }{"level":"error","msg":"x"})" << R"({"error":true,"details":["x"]})";
    }
    void collectRunResult() {
        QFETCH(QString, output);
        QFETCH(QString, expected);
        QCOMPARE(dumpJson(job_run::collectRunResult(output)), expected);
    }
};

QTEST_GUILESS_MAIN(TestJobRunRules)
#include "test_job_run_rules.moc"
