// The instance socket between real processes: a further window started with its four arguments
// authenticates at the main instance's server and ends when told; a wrong key ends it with 1; a second start
// finds a running main instance through the port it stored, also where its lock file cannot be made, and that
// server refuses a wrong key.
// ctest-cost: 50
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "base/json.h"
#include "controller/connection_controller.h"
#include "platform/preference_store.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "support/stub_engine.h"
#include "util/comm_server.h"
#include "util/instance_message.h"
#include "util/secure_shared_preferences.h"

using namespace test_support;

namespace {
const QString kKey = QStringLiteral("3f9a1c0b7d2e4f6a8b9c0d1e2f3a4b5c");

CommServer::Options serverOptions() {
    CommServer::Options options;
    options.port = 0;
    options.authKey = [] { return kKey; };
    return options;
}

// Stores `connection` as the selected connection of the home, with the child's identity.
void storeSelection(const AppHome& home, ConnectionInfo connection) {
    qputenv("HOME", home.dir.path().toUtf8());
    auto store = JsonFilePreferenceStore::open(home.prefsPath());
    auto secure = awaitTask(SecureSharedPreferences::open(*store));
    QVERIFY(secure->writeString(ConnectionController::kSelectedConnectionKey, QString::fromStdString(connection.toJson().dump())));
}

// The four arguments of a further window; the key goes in its environment (keyEnvironment).
QStringList furtherWindowArgs(int windowId, int port, const QString& fourth = QStringLiteral("env")) {
    return {QStringLiteral("--client-window-standalone"), QString::number(windowId), QString::number(port), fourth};
}
QProcessEnvironment keyEnvironment(const QString& key) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("TIDEWELL_INSTANCE_KEY"), key);
    return env;
}
}  // namespace

class TestInstanceSocket : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFile::exists(qEnvironmentVariable("TIDEWELL_APP")), "TIDEWELL_APP is not set"); }

    void furtherWindowAuthenticatesAndEndsWhenTold() {
        CommServer server(serverOptions());
        awaitTask(server.start());
        QSignalSpy authenticated(&server, &CommServer::clientAuthenticated);
        AppHome home;
        AppProcess window(home, furtherWindowArgs(7, server.port()), keyEnvironment(kKey));
        QVERIFY(window.process.waitForStarted(10000));
        QVERIFY2(waitUntil([&] { return authenticated.size() == 1; }, 30000), "the further window did not authenticate");
        QCOMPARE(authenticated[0][1].toInt(), 7);
        // Once its page exists the window tells whether it follows jobs: it follows none.
        const int client = server.getClients().first();
        QString answer;
        QVERIFY2(waitUntil([&] {
            answer = awaitTask(server.sendMessageAndReceiveResponse(client));
            return answer != QLatin1String("unknown");
        }, 30000), "the further window never knew its jobs");
        QCOMPARE(answer, QStringLiteral("no"));
        server.broadcastMessage(QStringLiteral("terminate"));
        QVERIFY(waitUntil([&] { return window.process.state() == QProcess::NotRunning; }, 15000));
        QCOMPARE(window.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.process.exitCode(), 0);
    }

    void furtherWindowWithAWrongKeyEndsWithOne_data() {
        QTest::addColumn<QString>("fourth");
        QTest::addColumn<QString>("environmentKey");
        QTest::newRow("wrong key") << QStringLiteral("env") << QStringLiteral("not-the-key");
        // The command line is no place for the key: a key there is not taken.
        QTest::newRow("key on the command line") << kKey << QString();
    }
    void furtherWindowWithAWrongKeyEndsWithOne() {
        QFETCH(QString, fourth);
        QFETCH(QString, environmentKey);
        CommServer server(serverOptions());
        awaitTask(server.start());
        AppHome home;
        AppProcess window(home, furtherWindowArgs(3, server.port(), fourth),
                          environmentKey.isEmpty() ? QProcessEnvironment() : keyEnvironment(environmentKey));
        QVERIFY(window.process.waitForStarted(10000));
        QVERIFY(waitUntil([&] { return window.process.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(window.process.exitCode(), 1);
        QVERIFY(server.getClients().isEmpty());
    }

    // "auth_failed" arrives while the window's probe of its connection is on the network: the window still
    // ends in order with 1, every time, without a report of the sanitizers.
    void authFailedWhileTheNetworkIsBusyEndsInOrder() {
        test_support::StubEngine stub;
        test_support::StubResponse never;
        never.neverAnswer = true;
        stub.on("core/version", never);
        QTcpServer main;
        QVERIFY(main.listen(QHostAddress::LocalHost, 0));
        for (int run = 0; run < 20; ++run) {
            AppHome home;
            storeSelection(home, *stub.connection());
            const qsizetype probesBefore = stub.requestsTo("core/version").size();
            QProcessEnvironment env = home.env();
            env.insert(QStringLiteral("TIDEWELL_INSTANCE_KEY"), kKey);
            env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:exitcode=86"));
            env.insert(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("print_stacktrace=1:halt_on_error=1:exitcode=87"));
            QProcess window;
            window.setProcessEnvironment(env);
            window.start(qEnvironmentVariable("TIDEWELL_APP"), furtherWindowArgs(5, main.serverPort()));
            QVERIFY(window.waitForStarted(10000));
            QVERIFY2(waitUntil([&] { return main.hasPendingConnections(); }, 30000), "the window did not connect");
            std::unique_ptr<QTcpSocket> peer(main.nextPendingConnection());
            QVERIFY(waitUntil([&] { return stub.requestsTo("core/version").size() > probesBefore; }, 30000));
            peer->write(instance_message::encode(QStringLiteral("auth_failed")));
            peer->flush();
            QVERIFY(waitUntil([&] { return window.state() == QProcess::NotRunning; }, 30000));
            const QByteArray errors = window.readAllStandardError();
            QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"), errors.constData());
            QCOMPARE(window.exitStatus(), QProcess::NormalExit);
            QCOMPARE(window.exitCode(), 1);
        }
    }

    // Where the single-instance lock cannot be made (a read-only runtime folder), a second start asks the port
    // that a main instance recorded before it starts as a main instance itself.
    void withoutItsLockASecondStartAsksTheRecordedPort_data() {
        QTest::addColumn<bool>("mainRuns");
        QTest::newRow("a main instance runs") << true;
        QTest::newRow("none runs") << false;
    }
    void withoutItsLockASecondStartAsksTheRecordedPort() {
        QFETCH(bool, mainRuns);
        AppHome home;
        const QString readOnly = home.dir.filePath(QStringLiteral("read-only-runtime"));
        QVERIFY(QDir().mkpath(readOnly));
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "ro,size=64k,mode=0700", "tmpfs", readOnly}) != 0)
            QSKIP("a read-only file system cannot be mounted here");
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {"-l", readOnly}); });
        std::unique_ptr<AppProcess> main;
        if (mainRuns) {
            main = std::make_unique<AppProcess>(home);
            QVERIFY(main->process.waitForStarted(10000));
            QVERIFY2(waitUntil([&] {
                return JsonFilePreferenceStore::open(home.prefsPath())->getInt(QStringLiteral("serverPort")).has_value();
            }, 30000), "the main instance stored no server port");
        }
        QProcessEnvironment noLock;
        noLock.insert(QStringLiteral("XDG_RUNTIME_DIR"), readOnly);
        AppProcess second(home, {}, noLock);
        QVERIFY(second.process.waitForStarted(10000));
        if (mainRuns) {
            QVERIFY2(second.process.waitForFinished(30000), "the second start became a main instance");
            QCOMPARE(second.process.exitCode(), 0);
            QCOMPARE(main->process.state(), QProcess::Running);
        } else {
            // it is the main instance now: it records its own port and keeps running
            QVERIFY2(waitUntil([&] {
                return JsonFilePreferenceStore::open(home.prefsPath())->getInt(QStringLiteral("serverPort")).has_value();
            }, 30000), "the only start did not become the main instance");
            QCOMPARE(second.process.state(), QProcess::Running);
        }
    }

    void secondStartFindsTheMainInstanceThroughItsStoredPort() {
        AppHome home;
        AppProcess main(home);
        QVERIFY(main.process.waitForStarted(10000));
        std::optional<qint64> port;
        QVERIFY2(waitUntil([&] {
            port = JsonFilePreferenceStore::open(home.prefsPath())->getInt(QStringLiteral("serverPort"));
            return port.has_value();
        }, 30000), "the main instance stored no server port");

        const AppRun second = runApp(home, {});
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(main.process.state(), QProcess::Running);

        // The main instance's server answers a wrong key with "auth_failed".
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(*port));
        QVERIFY(socket.waitForConnected(5000));
        socket.write(instance_message::encode(QStringLiteral("auth_key:9:wrong")));
        QByteArray buffer;
        QStringList replies;
        QVERIFY(waitUntil([&] {
            buffer += socket.readAll();
            replies += instance_message::takeMessages(buffer);
            return !replies.isEmpty();
        }, 10000));
        QCOMPARE(replies.first(), QStringLiteral("auth_failed"));
    }
};

QTEST_MAIN(TestInstanceSocket)
#include "test_instance_socket.moc"
