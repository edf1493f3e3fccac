// Sync runs against the real engine over temporary folders, and against the stub where the engine cannot
// show a case (a failing engine, the configuration path that this engine version does not serve).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "support/await_task.h"
#include "support/notice_counter.h"
#include "support/file_tree.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "util/user_notice.h"

using namespace test_support;

namespace {
Json stubBody(const StubEngine& stub, const QByteArray& endpoint) {
    const auto requests = stub.requestsTo(endpoint);
    return requests.isEmpty() ? Json() : parseJson(requests.last().body);
}
}  // namespace

class TestApiSync : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    NoticeCounter presenter;
    std::unique_ptr<StateScope> scope;
    QString src, dst;

    bool waitForJob(qint64 jobId) { return engine.waitForJob(jobId); }
    // The source of every run: files, a log file, a sub-folder, an empty folder and a file of 2 MiB.
    void makeSource() {
        QDir(engine.dataDir()).removeRecursively();
        src = engine.dataDir() + "/src";
        dst = engine.dataDir() + "/dst";
        RcloneEngine::writeFile(src + "/a.txt", "a");
        RcloneEngine::writeFile(src + "/keep.log", "log");
        RcloneEngine::writeFile(src + "/sub/b.txt", "b");
        RcloneEngine::writeFile(src + "/big.bin", QByteArray(2 * 1024 * 1024, 'x'));
        QDir().mkpath(src + "/empty");
        RcloneEngine::writeFile(dst + "/stale.txt", "old");
    }
    QList<APICallLog> calls() { return scope->read(apiCallLogProvider)->state(); }

private slots:
    void initTestCase() {
        engine.start();
        const Json alias{{"name", "alias_src"}, {"type", "alias"},
                         {"parameters", {{"remote", toStd(engine.dataDir() + "/src")}}}};
        QCOMPARE(engine.call("config/create", alias).first, 200);
        user_notice::install(&presenter);
    }
    void cleanupTestCase() { user_notice::install(nullptr); }
    void init() {
        app_wiring::resetForTests();
        engine.select();
        scope = std::make_unique<StateScope>();
        presenter = NoticeCounter{};
        makeSource();
    }

    void oneWaySyncMakesTheDestinationEqualTheSource_data() {
        QTest::addColumn<API::SyncOptions>("options");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("plain") << API::SyncOptions{}
                               << QStringList{"a.txt", "big.bin", "keep.log", "sub/", "sub/b.txt"};
        QTest::newRow("exclude rules, empty folders")
            << API::SyncOptions{.excludeRules = QStringList{"*.log", "big.*"}, .createEmptySrcDirs = true}
            << QStringList{"a.txt", "empty/", "sub/", "sub/b.txt"};
        QTest::newRow("max depth 1") << API::SyncOptions{.maxDepth = "1"} << QStringList{"a.txt", "big.bin", "keep.log"};
        QTest::newRow("max size 1 MiB") << API::SyncOptions{.maxSize = "1"}
                                        << QStringList{"a.txt", "keep.log", "sub/", "sub/b.txt"};
        QTest::newRow("checksum, counts") << API::SyncOptions{.checkSum = true, .checkers = 2, .multiThreadStreams = 0,
                                                              .retries = 1, .transfers = 1}
                                          << QStringList{"a.txt", "big.bin", "keep.log", "sub/", "sub/b.txt"};
    }
    void oneWaySyncMakesTheDestinationEqualTheSource() {
        QFETCH(API::SyncOptions, options);
        QFETCH(QStringList, expected);
        const qint64 jobId = awaitTask(API::syncSyncJob(src, dst, scope.get(), options));
        QVERIFY(jobId > 0);
        QVERIFY(waitForJob(jobId));
        QCOMPARE(fileTree(dst), expected);
        QCOMPARE(calls().size(), 1);
        QCOMPARE(calls()[0].level, QString("INFO"));
        QCOMPARE(calls()[0].operation, QString("Sync"));
        QCOMPARE(calls()[0].status, OperationStatus::success);
        QVERIFY(calls()[0].message.contains("jobid"));
    }

    void bidirectionalSyncJoinsBothSides() {
        RcloneEngine::writeFile(dst + "/only-there.txt", "2");
        const qint64 jobId =
            awaitTask(API::syncBisyncJob(src, dst, scope.get(), {.excludeRules = QStringList{"*.bin"}, .resync = true}));
        QVERIFY(jobId > 0);
        QVERIFY(waitForJob(jobId));
        QCOMPARE(fileTree(dst), (QStringList{"a.txt", "keep.log", "only-there.txt", "stale.txt", "sub/", "sub/b.txt"}));
        QVERIFY(fileTree(src).contains("only-there.txt"));
    }

    // "config/paths" is not served by this engine version (1.60): the command run gets the engine's
    // configuration file from the caller, as the job runner gets it when the engine has the endpoint.
    void commandRunReturnsTheEnginesJsonLog() {
        QCOMPARE(awaitTask(API::getConfigPath()), QString());
        const QString dry = awaitTask(API::runSyncJobWithCoreCommand(
            "alias_src:", dst, scope.get(), {.excludeRules = QStringList{"*.log"}, .configPath = engine.configPath(), .dryRun = true}));
        QVERIFY2(dry.contains(R"("level":"warning")") && dry.contains("--dry-run"), qPrintable(dry));
        QVERIFY(dry.contains("a.txt"));
        QVERIFY(!dry.contains("keep.log\""));
        QCOMPARE(fileTree(dst), QStringList{"stale.txt"});

        // A run that went well prints nothing at this log level.
        const API::CommandRunResult run = awaitTask(API::runSyncCommand(
            "alias_src:", dst, scope.get(), {.excludeRules = QStringList{"*.log", "big.bin"}, .configPath = engine.configPath()}));
        QVERIFY2(!run.failure && !run.commandFailed, qPrintable(run.output));
        QCOMPARE(fileTree(dst), (QStringList{"a.txt", "sub/", "sub/b.txt"}));
        QCOMPARE(calls().first().status, OperationStatus::success);
        QCOMPARE(calls().first().message, QString());

        // Without the configuration the engine's command cannot find the remote: the request went well, the
        // command failed, with the engine's reason in the text.
        const API::CommandRunResult failed = awaitTask(API::runSyncCommand("alias_src:", dst, scope.get(), {}));
        QVERIFY(!failed.failure);
        QVERIFY(failed.commandFailed);
        QVERIFY2(failed.output.contains("alias_src"), qPrintable(failed.output));
    }

    // A command that runs longer than the reply limit runs to its end: it is an engine job followed by its
    // status, each request with its own limits. The command copies from a web folder whose listing comes only
    // after three seconds, so that it outlasts the limits of a second however fast the machine, while each
    // request has that second for itself.
    void aCommandLongerThanTheReplyLimitRunsToItsEnd() {
        StubEngine storage;  // the folder's web server, which the engine's http backend lists
        storage.on("", StubResponse{.body = "<html><body><a href=\"f.txt\">f.txt</a></body></html>",
                                    .contentType = "text/html", .headDelayMs = 3000});
        storage.on("f.txt", StubResponse{.body = "copied", .contentType = "text/plain"});
        const QString web = QStringLiteral(":http,url='%1/',no_head=true:").arg(storage.url());
        const auto head = API::headTimeout();
        const auto total = API::totalTimeout();
        const auto longTotal = API::longTotalTimeout();
        API::setHeadTimeoutForTests(std::chrono::milliseconds(1000));
        API::setTotalTimeoutsForTests(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
        QElapsedTimer clock;
        clock.start();
        const API::CommandRunResult run = awaitTask(API::runSyncCommand(
            web, dst, scope.get(), {.checkers = 1, .transfers = 1, .configPath = engine.configPath()}));
        const qint64 took = clock.elapsed();
        API::setHeadTimeoutForTests(head);
        API::setTotalTimeoutsForTests(total, longTotal);
        QVERIFY2(!run.failure, qPrintable(run.failure.value_or("")));
        QVERIFY2(!run.commandFailed, qPrintable(run.output));
        QVERIFY2(took >= 2850, qPrintable(QString::number(took)));  // a coarse timer may fire 5 % early
        QCOMPARE(fileTree(dst), QStringList{"f.txt"});
        QFile copied(dst + "/f.txt");
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("copied"));
    }

    // The engine's bisync refuses flags it does not know; a bidirectional command run sends none of them,
    // and a refused command is told apart from one that ran.
    void bidirectionalCommandRunGetsOnlyFlagsBisyncKnows() {
        QVERIFY(waitForJob(awaitTask(API::syncBisyncJob(src, dst, scope.get(), {.resync = true}))));
        const API::CommandRunResult dry = awaitTask(API::runSyncCommand(
            src, dst, scope.get(),
            {.createEmptySrcDirs = true, .configPath = engine.configPath(), .bidirectional = true, .dryRun = true}));
        QVERIFY2(!dry.failure && !dry.commandFailed, qPrintable(dry.output));
        QVERIFY2(!dry.output.contains("unknown flag"), qPrintable(dry.output));

        const API::CommandRunResult refused = awaitTask(API::runCoreCommandJob(
            "bisync", {src, dst, "--no-such-flag"}, scope.get(), "Sync"));
        QVERIFY(!refused.failure);
        QVERIFY(refused.commandFailed);
        QVERIFY2(refused.output.contains("unknown flag: --no-such-flag"), qPrintable(refused.output));
    }

    // An engine that stops answering while a command runs fails the run after three polls, with the reason.
    // The start, answered at once, has a second to spare.
    void aCommandWhoseEngineStopsAnsweringFails() {
        StubEngine stub;
        stub.select();
        stub.on("core/command", StubResponse{.body = R"({"jobid":9})"});
        stub.on("job/status", StubResponse{.neverAnswer = true});
        const auto head = API::headTimeout();
        API::setHeadTimeoutForTests(std::chrono::milliseconds(1000));
        const API::CommandRunResult run = awaitTask(API::runSyncCommand("a:", "b:", scope.get(), {}));
        API::setHeadTimeoutForTests(head);
        QVERIFY(run.failure);
        QCOMPARE(stub.requestsTo("job/status").size(), 3);
        QCOMPARE(calls().first().status, OperationStatus::exception);
    }

    void commandArguments_data() {
        QTest::addColumn<API::SyncOptions>("options");
        QTest::addColumn<QStringList>("tail");  // after the fixed head
        QTest::newRow("defaults") << API::SyncOptions{} << QStringList{};
        QTest::newRow("resync without bidirectional") << API::SyncOptions{.resync = true} << QStringList{};
        QTest::newRow("everything, bidirectional")
            << API::SyncOptions{.checkSum = true, .excludeRules = QStringList{"*.tmp", "a b"}, .createEmptySrcDirs = true,
                                .maxAge = "1d", .maxDepth = "2", .maxSize = "100", .force = true, .resync = true,
                                .configPath = "/c/rclone.conf", .bidirectional = true, .dryRun = true}
            << QStringList{"--config=/c/rclone.conf", "--dry-run", "--resync", "--checksum", "--force",
                           "--max-age=1d", "--max-depth=2", "--max-size=100M", "--exclude=*.tmp", "--exclude=a b"};
        // The engine's bisync has no "--create-empty-src-dirs"; its sync has.
        QTest::newRow("empty folders, one-way") << API::SyncOptions{.createEmptySrcDirs = true}
                                                << QStringList{"--create-empty-src-dirs"};
    }
    void commandArguments() {
        QFETCH(API::SyncOptions, options);
        QFETCH(QStringList, tail);
        const QStringList head{"s:", "d:/x", "--transfers=4", "--multi-thread-streams=4", "--checkers=8",
                               "--retries=3", "--use-json-log=true", "--log-level=NOTICE"};
        QCOMPARE(API::coreCommandSyncArgs("s:", "d:/x", options), head + tail);
    }

    void requestBodiesOnTheStub() {
        StubEngine stub;
        stub.select();
        stub.on("sync/sync", StubResponse{.body = "{}"});
        stub.on("sync/bisync", StubResponse{.body = R"({"jobid":77})"});
        stub.on("core/command", StubResponse{.body = R"({"jobid":5})"});
        stub.on("job/status", StubResponse{.body = R"({"id":5,"finished":true,"success":true,"error":"",)"
                                                   R"("output":{"error":false,"result":"line\n{}"}})"});
        QCOMPARE(awaitTask(API::syncSyncJob("a:", "b:", scope.get(), {.maxSize = "100"})), qint64(0));
        QCOMPARE(stubBody(stub, "sync/sync").dump(),
                 std::string(R"({"srcFs":"a:","dstFs":"b:","createEmptySrcDirs":false,"_async":true,)"
                             R"("_config":{"Transfers":4,"Checkers":8,"MultiThreadStreams":4,"Retries":3,"CheckSum":false},)"
                             R"("_filter":{"MaxSize":"100M","ExcludeRule":[]}})"));
        // The engine's bisync knows no "createEmptySrcDirs": a job that asks for empty folders sends none.
        QCOMPARE(awaitTask(API::syncBisyncJob("a:", "b:", scope.get(),
                                              {.createEmptySrcDirs = true, .maxAge = "2h", .maxDepth = "3", .force = true})),
                 qint64(77));
        QCOMPARE(stubBody(stub, "sync/bisync").dump(),
                 std::string(R"({"path1":"a:","path2":"b:","resync":false,"force":true,)"
                             R"("checkSync":"true","_async":true,)"
                             R"("_config":{"Transfers":4,"Checkers":8,"MultiThreadStreams":4,"Retries":3,"CheckSum":false,"MaxDepth":3},)"
                             R"("_filter":{"MaxAge":"2h","ExcludeRule":[]}})"));
        QCOMPARE(awaitTask(API::runSyncJobWithCoreCommand("a:", "b:", scope.get(), {.bidirectional = true})), QString("line\n{}"));
        const Json command = stubBody(stub, "core/command");
        QVERIFY(command["command"] == "bisync");
        QVERIFY(command["_async"] == true);
        QVERIFY(command["returnType"] == "COMBINED_OUTPUT");
        QVERIFY(stubBody(stub, "job/status") == Json({{"jobid", 5}}));
        QVERIFY(presenter.networkMessages.isEmpty());
    }

    void failuresGiveTheNeutralValueAndAreRecorded_data() {
        QTest::addColumn<QByteArray>("endpoint");
        QTest::newRow("sync") << QByteArray("sync/sync");
        QTest::newRow("bisync") << QByteArray("sync/bisync");
        QTest::newRow("command") << QByteArray("core/command");
    }
    void failuresGiveTheNeutralValueAndAreRecorded() {
        QFETCH(QByteArray, endpoint);
        StubEngine stub;
        stub.select();
        stub.on(endpoint, StubResponse{.status = 500, .body = R"({"error":"boom"})"});
        auto run = [&]() -> QString {
            if (endpoint == "sync/sync") return QString::number(awaitTask(API::syncSyncJob("a:", "b:", scope.get(), {})));
            if (endpoint == "sync/bisync") return QString::number(awaitTask(API::syncBisyncJob("a:", "b:", scope.get(), {})));
            return awaitTask(API::runSyncJobWithCoreCommand("a:", "b:", scope.get(), {}));
        };
        QCOMPARE(run(), endpoint == "core/command" ? QString() : QString("-1"));
        QCOMPARE(calls().size(), 1);
        QCOMPARE(calls()[0].level, QString("ERROR"));
        QCOMPARE(calls()[0].status, OperationStatus::failed);
        // A refused job start names the engine's reason.
        QCOMPARE(calls()[0].message, QString(endpoint == "core/command" ? "Status Code: 500" : "boom (Status Code: 500)"));
        QCOMPARE(presenter.networkMessages.size(), 1);
        if (endpoint != "core/command") QVERIFY2(presenter.networkMessages[0].contains("boom"), qPrintable(presenter.networkMessages[0]));

        // An engine that is gone: a caught error of kind exception.
        stub.on(endpoint, StubResponse{.status = 200, .body = "not json"});
        const ConnectionRef gone = stub.connection();
        gone->remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(RcloneEngine::freePort());
        ConnectionController::instance().setSelectedForTests(gone);
        QCOMPARE(run(), endpoint == "core/command" ? QString() : QString("-1"));
        QCOMPARE(calls()[0].status, OperationStatus::exception);
        QCOMPARE(presenter.networkMessages.size(), 2);
    }

    // A job number that is not a whole number is a failure, not a job to follow.
    void aJobNumberThatIsNotWholeIsAFailure_data() {
        QTest::addColumn<QByteArray>("endpoint");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("sync, fraction") << QByteArray("sync/sync") << QByteArray("{\"jobid\":7.5}");
        QTest::newRow("sync, text") << QByteArray("sync/sync") << QByteArray("{\"jobid\":\"7\"}");
        QTest::newRow("bisync, fraction") << QByteArray("sync/bisync") << QByteArray("{\"jobid\":7.5}");
    }
    void aJobNumberThatIsNotWholeIsAFailure() {
        QFETCH(QByteArray, endpoint);
        QFETCH(QByteArray, body);
        StubEngine stub;
        stub.select();
        stub.on(endpoint, StubResponse{.body = body});
        const qint64 jobId = endpoint == "sync/sync" ? awaitTask(API::syncSyncJob("a:", "b:", scope.get(), {}))
                                                     : awaitTask(API::syncBisyncJob("a:", "b:", scope.get(), {}));
        QCOMPARE(jobId, qint64(-1));
        QCOMPARE(calls().size(), 1);
        QCOMPARE(calls()[0].status, OperationStatus::exception);
        QCOMPARE(presenter.networkMessages.size(), 1);
    }

    void configPathFromAnEngineThatServesIt() {
        StubEngine stub;
        stub.select();
        stub.on("config/paths", StubResponse{.body = R"({"config":"/home/u/.config/rclone/rclone.conf","cache":"/c"})"});
        QCOMPARE(awaitTask(API::getConfigPath()), QString("/home/u/.config/rclone/rclone.conf"));
        stub.on("config/paths", StubResponse{.body = R"({"config":5})"});
        QCOMPARE(awaitTask(API::getConfigPath()), QString());
    }
};

QTEST_GUILESS_MAIN(TestApiSync)
#include "test_api_sync.moc"
