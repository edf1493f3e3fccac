// What start-up ties together: a further window's answer about its jobs comes from its own per-job
// statistics, and quitting with "stop the engine" stops the jobs through the engine first and then ends the
// engine this run started.
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app_links.h"
#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/job_runner.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "db/history.h"
#include "db/job.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/child_launcher.h"
#include "support/db_fixture.h"
#include "support/free_port.h"
#include "support/local_job.h"
#include "support/rclone_engine.h"
#include "util/comm_server.h"
#include "util/secure_shared_preferences.h"

using namespace test_support;

namespace {
const QString kKey = QStringLiteral("k3y0fth1sRun");
}

class TestLinks : public QObject {
    Q_OBJECT
    MemoryPreferenceStore prefs;

    // The confirmed quit with "stop the engine" through the start-up's window links; the exit code it ended with.
    int quitStoppingTheEngine() {
        window::Links links = app_links::windowLinks(nullptr, &prefs, nullptr, nullptr, {});
        int exitCode = -1;
        links.exitApp = [&](int code) { exitCode = code; };
        window::install(std::move(links));
        awaitTask(window::closeAppAndKillRclone(true));
        window::install({});
        return exitCode;
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        awaitTask(SecureSharedPreferences::getInstance(&prefs));
        EmbeddedRcloneManager::setPollIntervalForTests(std::chrono::milliseconds(200));
        EmbeddedRcloneManager::setFirstPort(freePorts(20));
    }

    void furtherWindowAnswersFromItsOwnJobs() {
        CommServer::Options serverOptions;
        serverOptions.port = 0;
        serverOptions.authKey = [] { return kKey; };
        CommServer server(serverOptions);
        awaitTask(server.start());
        CommClient client(app_links::furtherWindowClientOptions(server.port(), 2, {}));
        awaitTask(client.connect(kKey));
        QVERIFY(waitUntil([&] { return server.getClients().size() == 1; }));
        const int id = server.getClients().first();
        QCOMPARE(awaitTask(server.sendMessageAndReceiveResponse(id)), QStringLiteral("unknown"));

        StateScope scope;
        client.setRootState(&scope);
        QCOMPARE(awaitTask(server.sendMessageAndReceiveResponse(id)), QStringLiteral("no"));
        JobStatsItemJobId running;
        running.jobId = 7;
        scope.read(coreStatsProvider)->setState({running});
        QCOMPARE(awaitTask(server.sendMessageAndReceiveResponse(id)), QStringLiteral("yes"));
        scope.read(coreStatsProvider)->setState({});
        QCOMPARE(awaitTask(server.sendMessageAndReceiveResponse(id)), QStringLiteral("no"));
    }

    void quittingWithStopTheEngineEndsTheEngineOfThisRun() {
        app_wiring::resetForTests();
        EmbeddedRcloneManager::resetForTests();
        ChildLauncher launcher;
        QVERIFY(awaitTask(EmbeddedRcloneManager::instance().start(QString(), QString(), QString(), RcloneEngine::executable())));
        const qint64 pid = *EmbeddedRcloneManager::instance().process;
        QVERIFY(launcher.running(pid));

        QCOMPARE(quitStoppingTheEngine(), 0);
        QVERIFY(waitUntil([&] { return !launcher.running(pid); }, 10000));
        QCOMPARE(EmbeddedRcloneManager::instance().port, -1);
    }

    // Quitting with a copy under way, confirmed with "stop the engine": the copy is stopped through the engine
    // and its end is waited for before the engine is stopped, so that nothing cut short is left under the
    // file's name; the run is kept as stopped in the history, and its group is stored as stopped.
    void quittingStopsARunningCopyBeforeTheEngine() {
        db_fixture::Folder folder;
        app_wiring::resetForTests();
        EmbeddedRcloneManager::resetForTests();
        ChildLauncher launcher;
        QVERIFY(awaitTask(EmbeddedRcloneManager::instance().start(QString(), QString(), QString(), RcloneEngine::executable())));
        const qint64 pid = *EmbeddedRcloneManager::instance().process;
        awaitTask(EmbeddedRcloneManager::recordInternalConnection(EmbeddedRcloneManager::instance().port));
        QVERIFY(ConnectionController::instance().selected());
        QTemporaryDir data;
        RcloneEngine::writeFile(data.filePath("src/big.bin"), QByteArray(8 * 1024 * 1024, 'q'));
        const ApiReply slowed = awaitTask(API::send(API::buildRequest(QStringLiteral("core/bwlimit"), Json{{"rate", "256k"}})));
        QCOMPARE(slowed.statusCode, 200);
        Job job = localJob("Big", Job::kTypeSync, data.filePath("src"), data.filePath("dst"), Json{{"createEmptyDir", false}});
        job.connectionName.set(ConnectionController::instance().selected()->displayName);
        job.id.set(awaitTask(Job::insert(job)));
        StateScope scope;
        QObject view;
        root_state::setRootStateRef(&scope, &view);
        QVERIFY(job_run::runSync(job, &scope));
        const QString target = data.filePath("dst/big.bin");
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(target).size() > 0; }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return app_links::hasJobsRunning(scope); }, 10000));

        QCOMPARE(quitStoppingTheEngine(), 0);
        QVERIFY(waitUntil([&] { return !launcher.running(pid); }, 10000));
        root_state::setRootStateRef(nullptr, nullptr);

        QVERIFY2(!QFile::exists(target), qPrintable(QStringLiteral("%1 bytes left").arg(QFileInfo(target).size())));
        const QList<History> runs = awaitTask(History::getHistoryOfJob(*job.id.value()));
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().status.valueOr(""), QString("stopped"));
        QCOMPARE(db_fixture::selectAll(folder.file(), "SELECT jobGroupType, outcome FROM JobGroupInfo"),
                 (QList<QStringList>{{"Sync", "stopped"}}));
    }
};

QTEST_MAIN(TestLinks)
#include "test_links.moc"
