// The instance socket between real processes: a further window started with its four arguments
// authenticates at the main instance's server and ends when told; a wrong key ends it with 1; a second start
// finds a running main instance through the port it stored, and that server refuses a wrong key.
// ctest-resource-lock: instance_socket
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include "platform/preference_store.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "util/comm_server.h"
#include "util/instance_message.h"

using namespace test_support;

namespace {
const QString kKey = QStringLiteral("3f9a1c0b7d2e4f6a8b9c0d1e2f3a4b5c");

CommServer::Options serverOptions() {
    CommServer::Options options;
    options.port = 0;
    options.authKey = [] { return kKey; };
    return options;
}

QStringList furtherWindowArgs(int windowId, int port, const QString& key) {
    return {QStringLiteral("--client-window-standalone"), QString::number(windowId), QString::number(port), key};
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
        AppProcess window(home, furtherWindowArgs(7, server.port(), kKey));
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

    void furtherWindowWithAWrongKeyEndsWithOne() {
        CommServer server(serverOptions());
        awaitTask(server.start());
        AppHome home;
        AppProcess window(home, furtherWindowArgs(3, server.port(), QStringLiteral("not-the-key")));
        QVERIFY(window.process.waitForStarted(10000));
        QVERIFY(waitUntil([&] { return window.process.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(window.process.exitCode(), 1);
        QVERIFY(server.getClients().isEmpty());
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
