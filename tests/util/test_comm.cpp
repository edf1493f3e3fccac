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
    // The handshake's nonces: this peer's, and the main instance's once greet() got it.
    QString peerNonce = instance_message::randomToken();
    QString mainNonce;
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
    // Says "hello:" and waits for the main instance's nonce, which it takes out of what was received.
    bool greet() {
        send(instance_message::encode(instance_message::kHelloPrefix + peerNonce));
        if (!waitUntil([this] { return !messages().isEmpty(); })) return false;
        const QString first = messages().first();
        if (!first.startsWith(instance_message::kNoncePrefix)) return false;
        mainNonce = first.mid(instance_message::kNoncePrefix.size());
        received.clear();
        return true;
    }
    QString proofOf(const QString& secret, instance_message::Prover who, int window) const {
        return instance_message::proof(secret, who, window, peerNonce, mainNonce);
    }
    QString windowsProof(int window, const QString& key = kKey) const {
        return QStringLiteral("auth_key:%1:").arg(window) + proofOf(key, instance_message::Prover::furtherWindow, window);
    }
    // The main instance's proof on this connection, as it must answer a good proof.
    QString mainsProof(const QString& secret, int window) const {
        return instance_message::kActivatedPrefix + proofOf(secret, instance_message::Prover::mainInstance, window);
    }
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
    // The whole handshake of a further window; what the peer received is cleared once the main instance's
    // proof came, and that proof must be right.
    bool authenticate(RawPeer& peer, int window) {
        const int before = static_cast<int>(server->getClients().size());
        if (!peer.greet()) return false;
        peer.send(instance_message::encode(peer.windowsProof(window)));
        if (!waitUntil([&] { return server->getClients().size() == before + 1 && !peer.messages().isEmpty(); }))
            return false;
        if (peer.messages().first() != peer.mainsProof(kKey, window)) return false;
        peer.received.clear();
        return true;
    }
};

struct ClientFixture {
    int exitCode = -1;
    int shown = 0;
    int gaveUp = 0;
    int asked = 0;  // for its transfers or to stop its jobs
    int engineTaken = 0;
    bool jobsRunning = false;
    std::unique_ptr<CommClient> client;
    ClientFixture(int port, int windowId, std::chrono::milliseconds retry = 10s,
                  std::chrono::milliseconds handshake = CommClient::kDefaultHandshakeTimeout) {
        client = std::make_unique<CommClient>(CommClient::Options{
            .port = port,
            .windowId = windowId,
            .retryInterval = retry,
            .handshakeTimeout = handshake,
            .hasJobsRunning = [this](StateScope&) { return jobsRunning; },
            .showWindow = [this] { ++shown; },
            .exitApp = [this](int code) { exitCode = code; },
            .runningTransfers = [this](StateScope&) -> QCoro::Task<QStringList> {
                ++asked;
                co_return QStringList{QStringLiteral("Copy A")};
            },
            .stopJobs = [this](StateScope&) -> QCoro::Task<QString> {
                ++asked;
                co_return QStringLiteral("0:0");
            },
            .engineRestarted = [this] { ++engineTaken; },
            .onGaveUp = [this] { ++gaveUp; },
        });
    }
};

// A listener on the port a further window connects to that is no main instance of this key: it records what
// it receives and answers by its mode.
struct Impostor {
    QTcpServer server;
    QString mode;
    QList<QTcpSocket*> connections;
    QByteArray received;
    static QByteArray orders() {
        QByteArray bytes;
        for (const char* order : {"has_jobs_running", "running_transfers", "stop_jobs", "show_window", "engine_restarted",
                                  "terminate", "auth_failed"})
            bytes += instance_message::encode(QString::fromLatin1(order));
        return bytes;
    }
    explicit Impostor(QString how) : mode(std::move(how)) {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connections << socket;
                if (mode == QLatin1String("orders at once")) socket->write(orders());
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    const QByteArray bytes = socket->readAll();
                    received += bytes;
                    *buffer += bytes;
                    for (const QString& text : instance_message::takeMessages(*buffer)) answer(socket, text);
                });
            }
        });
    }
    void answer(QTcpSocket* socket, const QString& text) {
        using namespace instance_message;
        const auto send = [socket](const QString& message) { socket->write(encode(message)); };
        if (text.startsWith(kHelloPrefix)) {
            helloNonce = text.mid(kHelloPrefix.size());
            if (mode == QLatin1String("its own nonce sent back")) send(kNoncePrefix + helloNonce);
            else if (mode != QLatin1String("silent") && mode != QLatin1String("orders at once")) send(kNoncePrefix + mainNonce);
            if (mode == QLatin1String("orders after the nonce")) socket->write(orders());
            return;
        }
        if (!text.startsWith(kAuthKeyPrefix)) return;
        const QString windowsProof = text.section(QLatin1Char(':'), 2);
        if (mode == QLatin1String("a wrong proof")) send(kActivatedPrefix + randomToken());
        if (mode == QLatin1String("its own proof sent back")) send(kActivatedPrefix + windowsProof);
        // What the main instance proved on another connection (other nonces) is no proof on this one.
        if (mode == QLatin1String("a proof of another connection"))
            send(kActivatedPrefix + proof(kKey, Prover::mainInstance, 1, randomToken(), mainNonce));
        socket->write(orders());
    }
    QString helloNonce;
    QString mainNonce = instance_message::randomToken();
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
        QVERIFY(peer.greet());
        const QByteArray bytes = instance_message::encode(peer.windowsProof(2)) +
                                 instance_message::encode(QStringLiteral("visible_window_count"));
        peer.send(bytes.left(7));
        QTest::qWait(100);
        QVERIFY(f.server->getClients().isEmpty());
        peer.send(bytes.mid(7));  // the rest of the proof and a whole second message in one read
        QVERIFY(waitUntil([&] { return peer.messages() == QStringList{peer.mainsProof(kKey, 2), "1"}; }));
        QCOMPARE(f.server->getClients().size(), 1);
    }

    // Whatever is no proof of the key on this connection is refused, and the main instance gives no proof of
    // its own: "auth_failed", and the connection is closed. So is a second start's wrong proof, which shows
    // nothing.
    void badAuthenticationIsRefusedAndDropped_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("greeted");
        QTest::newRow("empty proof") << "auth_key:1:" << true;
        QTest::newRow("other proof") << "auth_key:1:ffffffff" << true;
        QTest::newRow("the key itself") << "auth_key:1:" + kKey << true;
        QTest::newRow("the key itself, without a hello") << "auth_key:1:" + kKey << false;
        QTest::newRow("window not a number") << "window not a number" << true;
        QTest::newRow("four parts") << "four parts" << true;
        QTest::newRow("no proof part") << "auth_key:1" << true;
        QTest::newRow("the proof of another window number") << "another window" << true;
        QTest::newRow("a proof under another key") << "another key" << true;
        QTest::newRow("the proof of an earlier connection") << "replayed" << true;
        QTest::newRow("the main instance's own proof") << "reflected" << true;
        QTest::newRow("a second start's proof under the window key") << "start under the window key" << true;
        QTest::newRow("a second start's challenge") << "activate_app:" + instance_message::randomToken() << false;
        QTest::newRow("a second start's random proof") << "activate_app:" + instance_message::randomToken() << true;
    }
    void badAuthenticationIsRefusedAndDropped() {
        QFETCH(QString, what);
        QFETCH(bool, greeted);
        using instance_message::Prover;
        const QString secret = instance_message::randomToken();
        ServerFixture f(0, 10s, [&secret](CommServer::Options& o) { o.activationSecret = [secret] { return secret; }; });
        QString earlier;
        if (what == QLatin1String("replayed")) {
            // A window's good proof, seen on one connection, sent again on the next.
            RawPeer first(f.server->port());
            QVERIFY(f.authenticate(first, 1));
            earlier = first.windowsProof(1);
        }
        RawPeer peer(f.server->port());
        if (greeted) QVERIFY(peer.greet());
        QString message = what;
        if (what == QLatin1String("window not a number")) message = "auth_key:one:" + peer.proofOf(kKey, Prover::furtherWindow, 1);
        if (what == QLatin1String("four parts")) message = peer.windowsProof(1) + ":x";
        if (what == QLatin1String("another window")) message = "auth_key:2:" + peer.proofOf(kKey, Prover::furtherWindow, 1);
        if (what == QLatin1String("another key")) message = peer.windowsProof(1, instance_message::randomToken());
        if (what == QLatin1String("replayed")) message = earlier;
        if (what == QLatin1String("reflected")) message = "auth_key:1:" + peer.proofOf(kKey, Prover::mainInstance, 1);
        if (what == QLatin1String("start under the window key"))
            message = instance_message::kActivatePrefix + peer.proofOf(kKey, Prover::secondStart, 0);
        const int clientsBefore = int(f.server->getClients().size());
        peer.send(instance_message::encode(message));
        QVERIFY(peer.closedByServer());
        QCOMPARE(peer.messages(), QStringList{"auth_failed"});
        QCOMPARE(int(f.server->getClients().size()), clientsBefore);
        QCOMPARE(f.shown, 0);
    }

    // A connection that has not proven itself does nothing, whatever it sends, and is told nothing: no answer,
    // no order meant for further windows, no window shown, no engine restarted, no proof of the main instance.
    // A second start that proves itself shows the windows and gets the main instance's proof.
    void anUnprovedConnectionDoesNothing_data() {
        QTest::addColumn<bool>("greeted");
        QTest::newRow("without a hello") << false;
        QTest::newRow("after its hello") << true;
    }
    void anUnprovedConnectionDoesNothing() {
        QFETCH(bool, greeted);
        int restarts = 0;
        const QString secret = instance_message::randomToken();
        ServerFixture f(0, 10s, [&](CommServer::Options& o) {
            o.activationSecret = [secret] { return secret; };
            o.restartEngine = [&restarts]() -> QCoro::Task<QString> {
                ++restarts;
                co_return QStringLiteral("restarted");
            };
        });
        RawPeer stranger(f.server->port());
        RawPeer window(f.server->port());
        QVERIFY(f.authenticate(window, 1));
        if (greeted) QVERIFY(stranger.greet());

        QByteArray flood;
        for (const QString& text : {QStringLiteral("activate_app"), QStringLiteral("visible_window_count"),
                                    QStringLiteral("child_closing:1"), QStringLiteral("restart_engine"),
                                    QStringLiteral("stop_jobs"), QStringLiteral("terminate"), QStringLiteral("show_window"),
                                    QStringLiteral("running_transfers:[]"), QStringLiteral("jobs_stopped:0:0")})
            flood += instance_message::encode(text);
        // A second hello gets no second nonce.
        if (greeted) flood += instance_message::encode(instance_message::kHelloPrefix + instance_message::randomToken());
        stranger.send(flood);
        QTest::qWait(300);
        QVERIFY2(stranger.received.isEmpty(), stranger.received.constData());
        QCOMPARE(stranger.socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(f.server->getClients().size(), 1);
        QCOMPARE(f.shown, 0);
        QCOMPARE(restarts, 0);
        QVERIFY2(window.received.isEmpty(), window.received.constData());

        // Orders for further windows reach only the authenticated connection.
        f.server->broadcastMessage(QStringLiteral("show_window"));
        QVERIFY(waitUntil([&] { return window.messages() == QStringList{"show_window"}; }));
        window.received.clear();

        // A second start of this user proves itself: the windows come forward, and it gets the proof.
        RawPeer second(f.server->port());
        QVERIFY(second.greet());
        second.send(instance_message::encode(instance_message::kActivatePrefix +
                                             second.proofOf(secret, instance_message::Prover::secondStart, 0)));
        QVERIFY(waitUntil([&] { return f.shown == 1; }));
        QVERIFY(waitUntil([&] { return window.messages() == QStringList{"show_window"}; }));
        QVERIFY(second.closedByServer());
        QCOMPARE(second.messages(), QStringList{second.mainsProof(secret, 0)});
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

    // Another program holds connections that come back the moment they are closed: a second start's proof is
    // still answered with the proof of the main instance's secret (and only with the right secret), and the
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
        QVERIFY(second.greet());
        second.send(instance_message::encode(instance_message::kActivatePrefix +
                                             second.proofOf(secret, instance_message::Prover::secondStart, 0)));
        QVERIFY(waitUntil([&] { return !second.messages().isEmpty(); }));
        QCOMPARE(second.messages().first(), second.mainsProof(secret, 0));
        QVERIFY(second.messages().first() != second.mainsProof(QStringLiteral("other"), 0));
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

    // With a wrong key the window is refused, and the main instance cannot prove itself to it: its
    // "auth_failed" is no order the window follows (any listener could send it). The connection is closed and
    // tried again later.
    void aWindowWithAWrongKeyIsRefusedAndFollowsNoOrder() {
        ServerFixture f;
        Global::logger().clear();
        ClientFixture c(f.server->port(), 1, 1h);
        awaitTask(c.client->connect(QStringLiteral("not-the-key")));
        QVERIFY(waitUntil([&] { return c.client->attempts() == 1; }));
        QCOMPARE(c.exitCode, -1);
        QVERIFY(!c.client->isConnected());
        QVERIFY(f.server->getClients().isEmpty());
        bool refused = false, told = false;
        for (const LogLine& line : Global::logger().lines()) {
            refused = refused || line.message.contains(QLatin1String("failed authentication"));
            told = told || line.message.contains(QLatin1String("did not prove itself as the main window"));
        }
        QVERIFY(refused && told);
    }

    // A listener that is not the main instance of this key, however it answers, is neither obeyed nor told
    // anything: the window sends its hello and at most its proof, bound to both nonces of that connection,
    // never the key; it answers no question, follows no order, and closes the connection. Each retry is
    // checked again.
    void aListenerThatDoesNotProveItselfIsNeitherObeyedNorTold_data() {
        QTest::addColumn<QString>("mode");
        for (const char* mode : {"orders at once", "orders after the nonce", "a wrong proof", "its own proof sent back",
                                 "its own nonce sent back", "a proof of another connection", "silent"})
            QTest::newRow(mode) << QString::fromLatin1(mode);
    }
    void aListenerThatDoesNotProveItselfIsNeitherObeyedNorTold() {
        QFETCH(QString, mode);
        Impostor impostor(mode);
        Global::logger().clear();
        ClientFixture c(impostor.server.serverPort(), 1, 1h, 300ms);
        StateScope scope;
        c.client->setRootState(&scope);
        awaitTask(c.client->connect(kKey));
        for (int connection = 1; connection <= 2; ++connection) {
            if (connection == 2) QVERIFY(c.client->retryNowForTests());
            QVERIFY(waitUntil([&] { return impostor.connections.size() == connection; }));
            QTcpSocket* socket = impostor.connections.last();
            QVERIFY2(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }),
                     "the window kept the connection");
            QVERIFY(!c.client->isConnected());
        }
        QTest::qWait(100);
        QCOMPARE(c.exitCode, -1);
        QCOMPARE(c.shown, 0);
        QCOMPARE(c.asked, 0);
        QCOMPARE(c.engineTaken, 0);
        QVERIFY(!impostor.received.contains(kKey.toLatin1()));
        QByteArray rest = impostor.received;
        for (const QString& text : instance_message::takeMessages(rest)) {
            const bool hello = text.startsWith(instance_message::kHelloPrefix);
            const bool proof = text.startsWith(QLatin1String("auth_key:1:")) && text.size() == 11 + 64;
            QVERIFY2(hello || proof, qPrintable(text));
        }
        int told = 0;
        for (const LogLine& line : Global::logger().lines())
            if (line.message.contains(QLatin1String("did not prove itself as the main window"))) ++told;
        QCOMPARE(told, 2);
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

    // Without a key there is nothing to prove: no connection is made, and nothing is sent.
    void withoutAKeyNoConnectionIsMade() {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        ClientFixture c(listener.serverPort(), 1, 10s);
        awaitTask(c.client->connect());
        awaitTask(c.client->connect(QString()));
        c.client->sendMessage(QStringLiteral("child_closing:1"));
        QTest::qWait(200);
        QVERIFY(!listener.hasPendingConnections());
        QVERIFY(!c.client->isConnected());
        QVERIFY(!c.client->retryNowForTests());
    }
};

QTEST_GUILESS_MAIN(TestComm)
#include "test_comm.moc"
