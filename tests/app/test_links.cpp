// What start-up ties together: a further window's answer about its jobs comes from its own per-job
// statistics, and quitting with "stop the engine" ends the engine this run started.
#include <QStandardPaths>
#include <QTest>

#include "app_links.h"
#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/child_launcher.h"
#include "support/free_port.h"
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

        window::Links links = app_links::windowLinks(nullptr, &prefs, nullptr, nullptr, {});
        int exitCode = -1;
        links.exitApp = [&](int code) { exitCode = code; };
        window::install(std::move(links));
        awaitTask(window::closeAppAndKillRclone(true));
        window::install({});
        QCOMPARE(exitCode, 0);
        QVERIFY(waitUntil([&] { return !launcher.running(pid); }, 10000));
        QCOMPARE(EmbeddedRcloneManager::instance().port, -1);
    }
};

QTEST_MAIN(TestLinks)
#include "test_links.moc"
