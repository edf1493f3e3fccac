// The instance socket between the main instance and its further windows, over real loopback sockets.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "base/state_scope.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/free_port.h"
#include "util/comm_client.h"
#include "util/comm_server.h"
#include "util/instance_message.h"
#include "util/user_notice.h"

using namespace std::chrono_literals;
using test_support::awaitTask;
using test_support::waitUntil;

namespace {
// The alerts that reach the user.
class RecordingPresenter : public UserNoticePresenter {
public:
    QList<QStringList> alerts;
    void showNetworkErrorDialog(StateScope*, QObject*, const QString&) override {}
    void showTooManyOpenFilesDialog() override {}
    void showAlert(QObject*, const QString& title, const QString& message) override { alerts.append({title, message}); }
};

const QString kKey = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

// A peer that speaks the wire form by hand, so that tests can send what a real client never would.
struct RawPeer {
    QTcpSocket socket;
    QByteArray received;
    explicit RawPeer(int port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        socket.waitForConnected(5000);
    }
    void send(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }
    QStringList messages() {
        QByteArray copy = received;
        return instance_message::takeMessages(copy);
    }
    bool closedByServer() { return waitUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }); }
};

struct ServerFixture {
    bool mainVisible = false;
    int shown = 0;
    MemoryPreferenceStore prefs;
    std::unique_ptr<CommServer> server;
    explicit ServerFixture(int port = 0, std::chrono::milliseconds timeout = 10s,
                           const std::function<void(CommServer::Options&)>& adjust = {}) {
        CommServer::Options options{
            .port = port,
            .authKey = [] { return kKey; },
            .preferences = &prefs,
            .isMainWindowVisible = [this] { return mainVisible; },
            .showMainWindow = [this] { ++shown; },
            .answerTimeout = timeout,
        };
        if (adjust) adjust(options);
        server = std::make_unique<CommServer>(options);
        awaitTask(server->start());
    }
    bool authenticate(RawPeer& peer, int window) {
        const int before = static_cast<int>(server->getClients().size());
        peer.send(instance_message::encode(QStringLiteral("auth_key:%1:%2").arg(window).arg(kKey)));
        return waitUntil([&] { return server->getClients().size() == before + 1; });
    }
};

struct ClientFixture {
    int exitCode = -1;
    int shown = 0;
    int gaveUp = 0;
    bool jobsRunning = false;
    std::unique_ptr<CommClient> client;
    ClientFixture(int port, int windowId, std::chrono::milliseconds retry = 10s) {
        client = std::make_unique<CommClient>(CommClient::Options{
            .port = port,
            .windowId = windowId,
            .retryInterval = retry,
            .hasJobsRunning = [this](StateScope&) { return jobsRunning; },
            .showWindow = [this] { ++shown; },
            .exitApp = [this](int code) { exitCode = code; },
            .onGaveUp = [this] { ++gaveUp; },
        });
    }
};
}  // namespace

class TestComm : public QObject {
    Q_OBJECT
private slots:
    void wireFormSplitsAtLineBreaks_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QByteArray>("rest");
        QTest::newRow("one") << QByteArray("show_window\n") << QStringList{"show_window"} << QByteArray();
        QTest::newRow("two in one read") << QByteArray("auth_key:1:k\nvisible_window_count\n")
                                         << QStringList{"auth_key:1:k", "visible_window_count"} << QByteArray();
        QTest::newRow("half") << QByteArray("auth_k") << QStringList{} << QByteArray("auth_k");
        QTest::newRow("one and a half") << QByteArray(" yes \r\nterm") << QStringList{"yes"} << QByteArray("term");
        QTest::newRow("blank lines dropped") << QByteArray("\n\n  \nno\n") << QStringList{"no"} << QByteArray();
    }
    void wireFormSplitsAtLineBreaks() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, messages);
        QFETCH(QByteArray, rest);
        QCOMPARE(instance_message::takeMessages(bytes), messages);
        QCOMPARE(bytes, rest);
    }

    void authenticatedWindowIsCountedWithTheMainWindow() {
        const int port = test_support::freePorts();
        ServerFixture f(port);
        QCOMPARE(f.server->port(), port);
        QCOMPARE(f.prefs.getInt(QStringLiteral("serverPort")), std::optional<qint64>(port));
        RawPeer peer(f.server->port());
        QVERIFY(f.authenticate(peer, 3));

        peer.send(instance_message::encode(QStringLiteral("visible_window_count")));
        QVERIFY(waitUntil([&] { return peer.messages() == QStringList{"1"}; }));
        f.mainVisible = true;
        peer.received.clear();
        peer.send(instance_message::encode(QStringLiteral("visible_window_count")));
        QVERIFY(waitUntil([&] { return peer.messages() == QStringList{"2"}; }));
    }

    void splitAndJoinedReadsStillAuthenticate() {
        ServerFixture f;
        RawPeer peer(f.server->port());
        const QByteArray bytes = instance_message::encode(QStringLiteral("auth_key:2:%1").arg(kKey)) +
                                 instance_message::encode(QStringLiteral("visible_window_count"));
        peer.send(bytes.left(7));
        QTest::qWait(100);
        QVERIFY(f.server->getClients().isEmpty());
        peer.send(bytes.mid(7));  // the rest of the key and a whole second message in one read
        QVERIFY(waitUntil([&] { return peer.messages() == QStringList{"1"}; }));
        QCOMPARE(f.server->getClients().size(), 1);
    }

    void badAuthenticationIsRefusedAndDropped_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("empty key") << QStringLiteral("auth_key:1:");
        QTest::newRow("other key") << QStringLiteral("auth_key:1:ffffffff");
        QTest::newRow("window not a number") << QStringLiteral("auth_key:one:%1").arg(kKey);
        QTest::newRow("four parts") << QStringLiteral("auth_key:1:%1:x").arg(kKey);
        QTest::newRow("no key part") << QStringLiteral("auth_key:1");
    }
    void badAuthenticationIsRefusedAndDropped() {
        QFETCH(QString, message);
        ServerFixture f;
        RawPeer peer(f.server->port());
        peer.send(instance_message::encode(message));
        QVERIFY(peer.closedByServer());
        QCOMPARE(peer.messages(), QStringList{"auth_failed"});
        QVERIFY(f.server->getClients().isEmpty());
    }

    void unauthenticatedConnectionIsIgnoredButMayActivate() {
        ServerFixture f;
        RawPeer stranger(f.server->port());
        RawPeer window(f.server->port());
        QVERIFY(f.authenticate(window, 1));

        stranger.send(instance_message::encode(QStringLiteral("visible_window_count")) +
                      instance_message::encode(QStringLiteral("child_closing:1")));
        QTest::qWait(200);
        QVERIFY(stranger.received.isEmpty());
        QCOMPARE(f.server->getClients().size(), 1);

        // Orders for further windows reach only the authenticated connection.
        f.server->broadcastMessage(QStringLiteral("show_window"));
        QVERIFY(waitUntil([&] { return window.messages() == QStringList{"show_window"}; }));
        window.received.clear();

        stranger.send(instance_message::encode(QStringLiteral("activate_app")));
        QVERIFY(waitUntil([&] { return f.shown == 1; }));
        QVERIFY(waitUntil([&] { return window.messages() == QStringList{"show_window"}; }));
        QTest::qWait(100);
        QVERIFY(stranger.received.isEmpty());
    }

    // A flood of unexpected messages, before and after authentication, costs one short log line per
    // connection.
    void unexpectedMessagesAreLoggedOncePerConnectionAndCut() {
        ServerFixture f;
        Global::logger().clear();
        RawPeer stranger(f.server->port());
        RawPeer window(f.server->port());
        QVERIFY(f.authenticate(window, 1));
        QByteArray flood;
        for (int i = 0; i < 200; ++i) flood += instance_message::encode(QStringLiteral("hello_%1").arg(i));
        stranger.send(flood);
        const QString longText = QStringLiteral("unexpected:") + QString(5000, QLatin1Char('z'));
        for (int i = 0; i < 50; ++i) window.send(instance_message::encode(longText));
        window.send(instance_message::encode(QStringLiteral("visible_window_count")));
        QVERIFY(waitUntil([&] { return window.messages() == QStringList{"1"}; }));
        const auto unexpected = [] {
            QStringList lines;
            for (const LogLine& line : Global::logger().lines())
                if (line.message.startsWith(QLatin1String("Unexpected message"))) lines << line.message;
            return lines;
        };
        QVERIFY(waitUntil([&] { return unexpected().size() >= 2; }));
        QTest::qWait(100);  // and no more come
        const QStringList logged = unexpected();
        QCOMPARE(logged.size(), 2);
        for (const QString& line : logged) QVERIFY2(line.size() < 100, qPrintable(line));
        QVERIFY(logged.join(' ').contains(QLatin1String("hello_0")));
        QVERIFY(!logged.join(' ').contains(QLatin1String("hello_1")));
    }

    // What a connection without a key may send: one short message at a time.
    void overlongMessageBeforeAuthenticationClosesTheConnection_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("long line") << QByteArray(600, 'a') + '\n';
        QTest::newRow("long line without its end") << QByteArray(4 << 20, 'a');
        QTest::newRow("long key") << "auth_key:1:" + QByteArray(600, 'k') + '\n';
    }
    void overlongMessageBeforeAuthenticationClosesTheConnection() {
        QFETCH(QByteArray, bytes);
        ServerFixture f(0, 10s, [](CommServer::Options& o) { o.unauthenticatedLineLimit = 100; });
        RawPeer peer(f.server->port());
        peer.send(bytes);
        QVERIFY(peer.closedByServer());
        QVERIFY(f.server->getClients().isEmpty());
        // A window with its key still gets in, and once in it is no longer held to the limit.
        RawPeer window(f.server->port());
        QVERIFY(f.authenticate(window, 2));
        window.send(QByteArray(300, ' ') + instance_message::encode(QStringLiteral("visible_window_count")));
        QVERIFY(waitUntil([&] { return window.messages() == QStringList{"1"}; }));
    }

    // Connections that never authenticate cannot lock out a window: at the limit the oldest of them is closed
    // to make room, however often they come back, and the flood is not logged connection by connection. Only
    // the limit closes them here: their time-out is an hour (the next test has them time out).
    void connectionsWithoutAKeyNeverLockOutAWindow() {
        ServerFixture f(0, 10s, [](CommServer::Options& o) {
            o.maxUnauthenticated = 3;
            o.unauthenticatedTimeout = 1h;
        });
        Global::logger().clear();
        std::vector<std::unique_ptr<RawPeer>> silent;
        for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<RawPeer>(f.server->port()));
        QTest::qWait(100);
        RawPeer newcomer(f.server->port());
        QVERIFY(silent[0]->closedByServer());
        QTest::qWait(100);
        for (int i = 1; i < 3; ++i) QCOMPARE(silent[i]->socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(newcomer.socket.state(), QAbstractSocket::ConnectedState);

        // The attacker reconnects again and again; a window that comes meanwhile still gets in and stays.
        std::vector<std::unique_ptr<RawPeer>> flood;
        for (int i = 0; i < 30; ++i) flood.push_back(std::make_unique<RawPeer>(f.server->port()));
        RawPeer window(f.server->port());
        QVERIFY(f.authenticate(window, 1));
        for (int i = 0; i < 10; ++i) flood.push_back(std::make_unique<RawPeer>(f.server->port()));
        for (auto& peer : flood) peer.reset();
        QVERIFY(newcomer.closedByServer());  // made room for the flood
        QTest::qWait(200);  // the server takes in the flood's ends: the window stays
        QCOMPARE(window.socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(f.server->getClients().size(), 1);
        int told = 0;
        for (const LogLine& line : Global::logger().lines())
            if (line.message.startsWith(QLatin1String("Too many connections without a key"))) ++told;
        QVERIFY2(told >= 1 && told <= 3, qPrintable(QString::number(told)));
    }

    // Another program holds connections that come back the moment they are closed: a second start's challenge
    // is still answered with the proof of the main instance's secret (and only with the right secret), and the
    // flood leaves a few lines in the log, not lines per connection.
    void aReconnectingFloodNeitherStopsASecondStartNorFillsTheLog() {
        const QString secret = instance_message::randomToken();
        // The flood's connections are closed a second after they came, and come back at once; the second
        // start's one has that second to be answered.
        ServerFixture f(0, 10s, [&secret](CommServer::Options& o) {
            o.activationSecret = [secret] { return secret; };
            o.unauthenticatedTimeout = 1s;
        });
        Global::logger().clear();
        int connections = 0;
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < 20; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QTcpSocket* raw = socket.get();
            QObject::connect(raw, &QTcpSocket::disconnected, raw, [raw, &f, &connections] {
                ++connections;
                raw->connectToHost(QHostAddress::LocalHost, quint16(f.server->port()));
            });
            raw->connectToHost(QHostAddress::LocalHost, quint16(f.server->port()));
            ++connections;
            flood.push_back(std::move(socket));
        }
        // Every connection of the flood has been closed and has come back at least once.
        QVERIFY2(waitUntil([&] { return connections > 40; }, 30000), qPrintable(QString::number(connections)));
        RawPeer second(f.server->port());
        const QString challenge = instance_message::randomToken();
        second.send(instance_message::encode(instance_message::kActivatePrefix + challenge));
        QVERIFY(waitUntil([&] { return !second.messages().isEmpty(); }));
        QCOMPARE(second.messages().first(),
                 instance_message::kActivatedPrefix + instance_message::activationProof(secret, challenge));
        QVERIFY(second.messages().first() !=
                instance_message::kActivatedPrefix + instance_message::activationProof(QStringLiteral("other"), challenge));
        QCOMPARE(f.shown, 1);
        QTest::qWait(1000);  // the flood goes on a while longer
        for (auto& socket : flood) socket->disconnect();
        flood.clear();
        const int lines = int(Global::logger().lines().size());
        QVERIFY2(lines <= 6, qPrintable(QStringLiteral("%1 log lines for %2 connections").arg(lines).arg(connections)));
    }

    // After authentication a message still has a length limit (a line without its end does not grow without
    // bound), and a message repeated many times is logged once.
    void anAuthenticatedWindowIsHeldToLimitsToo() {
        ServerFixture f(0, 10s, [](CommServer::Options& o) { o.messageLimit = 4096; });
        Global::logger().clear();
        RawPeer window(f.server->port());
        QVERIFY(f.authenticate(window, 7));
        QByteArray flood;
        for (int i = 0; i < 20000; ++i) flood += instance_message::encode(QStringLiteral("child_closing:7"));
        window.send(flood);
        window.send(instance_message::encode(QStringLiteral("visible_window_count")));
        QVERIFY(waitUntil([&] { return window.messages() == QStringList{"1"}; }, 20000));
        int closing = 0;
        for (const LogLine& line : Global::logger().lines())
            if (line.message == QLatin1String("Child window 7 is closing")) ++closing;
        QCOMPARE(closing, 1);

        window.send(QByteArray(64 * 1024, 'x'));
        QVERIFY(window.closedByServer());
        QVERIFY(f.server->getClients().isEmpty());
        RawPeer next(f.server->port());
        QVERIFY(f.authenticate(next, 8));
    }

    void busyPortMovesUpAndIsStored() {
        const int port = test_support::freePorts(2);
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, port));
        ServerFixture f(port);
        QCOMPARE(f.server->port(), port + 1);
        QCOMPARE(f.prefs.getInt(QStringLiteral("serverPort")), std::optional<qint64>(port + 1));

        ClientFixture c(f.server->port(), 4);
        awaitTask(c.client->connect(kKey));
        QVERIFY(waitUntil([&] { return f.server->getClients().size() == 1; }));
    }

    void noFreePortFails() {
        const int port = test_support::freePorts(CommServer::kBindAttempts + 1);
        std::vector<std::unique_ptr<QTcpServer>> squatters;
        for (int i = 0; i <= CommServer::kBindAttempts; ++i) {
            squatters.push_back(std::make_unique<QTcpServer>());
            QVERIFY(squatters.back()->listen(QHostAddress::LocalHost, quint16(port + i)));
        }
        CommServer::Options options;
        options.port = port;
        options.authKey = [] { return kKey; };
        CommServer server(options);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(server.start()));
        QVERIFY(!server.isListening());
    }

    void jobsQuestionIsAnsweredByTheWindow() {
        ServerFixture f;
        ClientFixture c(f.server->port(), 1);
        awaitTask(c.client->connect(kKey));
        QVERIFY(waitUntil([&] { return f.server->getClients().size() == 1; }));
        const int id = f.server->getClients().first();

        // Before its root view exists the window cannot tell.
        QCOMPARE(awaitTask(f.server->sendMessageAndReceiveResponse(id)), QStringLiteral("unknown"));
        StateScope scope;
        c.client->setRootState(&scope);
        QCOMPARE(awaitTask(f.server->sendMessageAndReceiveResponse(id)), QStringLiteral("no"));
        c.jobsRunning = true;
        QCOMPARE(awaitTask(f.server->sendMessageAndReceiveResponse(id)), QStringLiteral("yes"));

        // The window asks the main instance how many windows are visible.
        QCOMPARE(awaitTask(c.client->sendMessageAndReceiveResponse()), QStringLiteral("1"));
    }

    void jobsQuestionFailures() {
        ServerFixture f(0, 300ms);
        try {
            awaitTask(f.server->sendMessageAndReceiveResponse(42));
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Client 42 not found"));
        }
        RawPeer silent(f.server->port());
        QVERIFY(f.authenticate(silent, 1));
        const int id = f.server->getClients().first();

        QString first;
        bool firstDone = false;
        auto ask = [&]() -> QCoro::Task<void> {
            first = co_await f.server->sendMessageAndReceiveResponse(id);
            firstDone = true;
        };
        auto running = ask();
        try {
            awaitTask(f.server->sendMessageAndReceiveResponse(id));
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("A pending response already exists for client 1"));
        }
        // A window that never answers does not hold up the asker.
        QVERIFY(waitUntil([&] { return firstDone; }));
        QCOMPARE(first, QStringLiteral("unknown"));

        // Nor does one that goes away.
        bool secondDone = false;
        QString second;
        auto ask2 = [&]() -> QCoro::Task<void> {
            second = co_await f.server->sendMessageAndReceiveResponse(id);
            secondDone = true;
        };
        ServerFixture* fp = &f;
        fp->server->sendMessageToClient(id, QStringLiteral("show_window"));
        auto running2 = ask2();
        QVERIFY(waitUntil([&] { return silent.received.contains("has_jobs_running"); }));
        silent.socket.abort();
        QVERIFY(waitUntil([&] { return secondDone; }));
        QCOMPARE(second, QStringLiteral("unknown"));
        QVERIFY(waitUntil([&] { return f.server->getClients().isEmpty(); }));
    }

    // Questions of the main instance and requests of a window cross on one connection: each answer reaches
    // its own question, a window's own request ("restart_engine") is never taken as an answer, and an answer
    // that comes after its question timed out is not taken for the next question's.
    void questionsAndRequestsCrossing() {
        int restarts = 0;
        ServerFixture f(0, 10s, [&](CommServer::Options& options) {
            options.restartEngine = [&]() -> QCoro::Task<QString> {
                ++restarts;
                co_return QStringLiteral("restarted");
            };
        });
        RawPeer window(f.server->port());
        QVERIFY(f.authenticate(window, 4));
        const int id = f.server->getClients().first();

        std::optional<QString> names;
        QString jobs;
        bool namesDone = false, jobsDone = false;
        auto askNames = [&]() -> QCoro::Task<void> {
            // Only a question that never gets its answer waits this long.
            names = co_await f.server->request(id, QStringLiteral("running_transfers"), QStringLiteral("running_transfers"), 1h);
            namesDone = true;
        };
        auto askJobs = [&]() -> QCoro::Task<void> {
            jobs = co_await f.server->sendMessageAndReceiveResponse(id);
            jobsDone = true;
        };
        auto namesTask = askNames();
        auto jobsTask = askJobs();
        QVERIFY(waitUntil([&] { return window.received.contains("has_jobs_running"); }));
        window.send(instance_message::encode(QStringLiteral("restart_engine")));
        window.send(instance_message::encode(QStringLiteral("running_transfers:[\"Copy A\"]")));
        window.send(instance_message::encode(QStringLiteral("no")));
        QVERIFY(waitUntil([&] { return namesDone && jobsDone; }));
        QCOMPARE(names, std::optional<QString>(QStringLiteral("[\"Copy A\"]")));
        QCOMPARE(jobs, QStringLiteral("no"));
        QVERIFY(waitUntil([&] { return window.messages().contains(QStringLiteral("restart_engine:restarted")); }));
        QCOMPARE(restarts, 1);

        // A question that times out gives nothing; its late answer is no answer to the next question.
        namesDone = jobsDone = false;
        auto askLate = [&]() -> QCoro::Task<void> {
            names = co_await f.server->request(id, QStringLiteral("running_transfers"), QStringLiteral("running_transfers"), 200ms);
            namesDone = true;
        };
        auto lateTask = askLate();
        QVERIFY(waitUntil([&] { return namesDone; }));
        QCOMPARE(names, std::optional<QString>());
        auto jobsAgain = askJobs();
        window.send(instance_message::encode(QStringLiteral("running_transfers:[]")));
        window.send(instance_message::encode(QStringLiteral("yes")));
        QVERIFY(waitUntil([&] { return jobsDone; }));
        QCOMPARE(jobs, QStringLiteral("yes"));
    }

    void ordersFromTheMainInstance() {
        ServerFixture f;
        ClientFixture c(f.server->port(), 1);
        awaitTask(c.client->connect(kKey));
        QVERIFY(waitUntil([&] { return f.server->getClients().size() == 1; }));
        f.server->broadcastMessage(QStringLiteral("show_window"));
        QVERIFY(waitUntil([&] { return c.shown == 1; }));
        f.server->sendMessageToClient(f.server->getClients().first(), QStringLiteral("terminate"));
        QVERIFY(waitUntil([&] { return c.exitCode == 0; }));
        QVERIFY(!c.client->isConnected());
    }

    void wrongKeyEndsTheWindowWithCodeOne() {
        ServerFixture f;
        ClientFixture c(f.server->port(), 1);
        awaitTask(c.client->connect(QStringLiteral("not-the-key")));
        QVERIFY(waitUntil([&] { return c.exitCode == 1; }));
        QVERIFY(f.server->getClients().isEmpty());
    }

    // The retries are an hour apart here and the test makes each one when it wants, so that how many fail
    // before the main instance listens does not hang on the machine's pace.
    void retriesAreCountedOverTheWholeRun() {
        const int port = test_support::freePorts();
        ClientFixture c(port, 1, 1h);
        // The next retry now; it fails (nobody listens) and the one after it waits, or the client gives up.
        const auto failedRetry = [&c] {
            const int before = c.client->attempts();
            return c.client->retryNowForTests() &&
                   waitUntil([&] { return c.client->attempts() == before + 1 || c.gaveUp > 0; });
        };
        awaitTask(c.client->connect(kKey));
        QCOMPARE(c.client->attempts(), 1);
        for (int i = 0; i < 3; ++i) QVERIFY(failedRetry());
        QCOMPARE(c.client->attempts(), 4);
        auto f = std::make_unique<ServerFixture>(port);
        QVERIFY(c.client->retryNowForTests());
        QVERIFY(waitUntil([&] { return f->server->getClients().size() == 1; }));
        QCOMPARE(c.client->attempts(), 4);
        QVERIFY(!c.client->retryNowForTests());  // connected: no retry waits
        QCOMPARE(c.gaveUp, 0);

        // The main instance goes away: the retries left are what the run has not used yet.
        RecordingPresenter presenter;
        user_notice::install(&presenter);
        f.reset();
        QVERIFY(waitUntil([&] { return c.client->attempts() == 5; }));
        for (int i = 0; i < CommClient::maxRetries && c.gaveUp == 0; ++i) QVERIFY(failedRetry());
        QCOMPARE(c.gaveUp, 1);
        QCOMPARE(c.client->attempts(), CommClient::maxRetries);
        QVERIFY(!c.client->retryNowForTests());  // given up: none waits
        QTest::qWait(200);
        QCOMPARE(c.gaveUp, 1);
        // The user is told once.
        user_notice::install(nullptr);
        QCOMPARE(presenter.alerts,
                 (QList<QStringList>{{"Error", "Failed to connect to the main window. Please restart the application."}}));
    }

    void secondStartWithoutServerSendsNothing() {
        ClientFixture c(test_support::freePorts(), 0, 10s);
        awaitTask(c.client->connect());
        c.client->sendMessage(QStringLiteral("activate_app"));  // no connection: nothing happens
        QVERIFY(!c.client->isConnected());
    }
};

QTEST_GUILESS_MAIN(TestComm)
#include "test_comm.moc"
