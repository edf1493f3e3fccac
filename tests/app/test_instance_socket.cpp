// The instance socket between real processes: a further window started with its four arguments
// authenticates at the main instance's server and ends when told, and takes the main instance's engine also
// where the rclone location is a script or a link; without its key it ends with 1, with a wrong one it never
// gets in; a second start finds a running main instance through the port it stored, also where its lock file
// cannot be made, and that server refuses a wrong key. A process of another local user neither gets anything
// from a further window nor gives it orders, and its messages do nothing to a main instance. Slow for the
// processes it starts under the sanitizers (some forty starts of the executable, twenty of them in one case,
// below) and for a further window's two reconnections (10 s apart, as in the product), each case waiting for
// what it checks; the only fixed waits let a main instance's memory settle before it is read, and give a window
// the time to do what it must not.
// ctest-cost: 75
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QLockFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "base/json.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/rc_credentials.h"
#include "platform/preference_store.h"
#include "model/global.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "support/free_port.h"
#include "support/other_user.h"
#include "support/stub_engine.h"
#include "util/comm_server.h"
#include "util/instance_message.h"
#include "util/secure_shared_preferences.h"

using namespace test_support;

namespace {
const QString kKey = QStringLiteral("3f9a1c0b7d2e4f6a8b9c0d1e2f3a4b5c");

// A process of another local user on the loopback interface, which prints as JSON lines every byte it
// receives. "listen <port>": it takes the port and, to every connection in turn, sends orders of a main
// instance at once (odd connections) or after a made-up handshake (even ones: a nonce, then a made-up proof).
// "send <port>": it connects three times and sends what a main instance must not act on before a proof, then
// ends with {"done": true}.
const QString kStranger = QStringLiteral(
    "import json, os, socket, sys\n"
    "def out(**kw): print(json.dumps(kw), flush=True)\n"
    "orders = b''.join(m.encode() + b'\\n' for m in ['has_jobs_running', 'running_transfers', 'stop_jobs',\n"
    "    'show_window', 'engine_restarted', 'terminate', 'auth_failed'])\n"
    "port = int(sys.argv[2])\n"
    "if sys.argv[1] == 'listen':\n"
    "    srv = socket.socket()\n"
    "    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
    "    srv.bind(('127.0.0.1', port))\n"
    "    srv.listen(8)\n"
    "    out(listening=True)\n"
    "    n = 0\n"
    "    while True:\n"
    "        c, _ = srv.accept()\n"
    "        n += 1\n"
    "        c.settimeout(60)\n"
    "        buf = b''\n"
    "        def take():\n"
    "            global buf\n"
    "            while b'\\n' not in buf:\n"
    "                d = c.recv(4096)\n"
    "                if not d: return None\n"
    "                out(conn=n, got=d.decode('latin-1'))\n"
    "                buf += d\n"
    "            line, buf = buf.split(b'\\n', 1)\n"
    "            return line\n"
    "        try:\n"
    "            if n % 2 == 1:\n"
    "                c.sendall(orders)\n"
    "            elif take() is not None:\n"
    "                c.sendall(b'nonce:' + os.urandom(32).hex().encode() + b'\\n')\n"
    "                if take() is not None:\n"
    "                    c.sendall(b'activated:' + os.urandom(32).hex().encode() + b'\\n' + orders)\n"
    "            while True:\n"
    "                d = c.recv(4096)\n"
    "                if not d: break\n"
    "                out(conn=n, got=d.decode('latin-1'))\n"
    "        except OSError as e:\n"
    "            out(conn=n, error=str(e))\n"
    "        out(conn=n, closed=True)\n"
    "        c.close()\n"
    "else:\n"
    "    def talk(name, messages, greet):\n"
    "        s = socket.create_connection(('127.0.0.1', port))\n"
    "        s.settimeout(2)\n"
    "        got = b''\n"
    "        try:\n"
    "            if greet:\n"
    "                s.sendall(b'hello:' + os.urandom(32).hex().encode() + b'\\n')\n"
    "                while b'\\n' not in got:\n"
    "                    d = s.recv(4096)\n"
    "                    if not d: break\n"
    "                    got += d\n"
    "            for m in messages: s.sendall(m.encode() + b'\\n')\n"
    "            while True:\n"
    "                d = s.recv(4096)\n"
    "                if not d: break\n"
    "                got += d\n"
    "        except OSError:\n"
    "            pass\n"
    "        out(conn=name, got=got.decode('latin-1'))\n"
    "        s.close()\n"
    "    plain = ['activate_app', 'restart_engine', 'stop_jobs', 'terminate', 'visible_window_count',\n"
    "             'child_closing:1', 'activate_app:' + os.urandom(32).hex()]\n"
    "    talk('plain', plain, False)\n"
    "    talk('after a hello', plain, True)\n"
    "    talk('a made-up proof', ['auth_key:1:' + os.urandom(32).hex()], True)\n"
    "    out(done=True)\n");

// What a stranger printed: the JSON objects of its lines.
QList<Json> strangerLines(test_support::OtherUserProcess& stranger) {
    QList<Json> lines;
    for (const QByteArray& line : stranger.output().split('\n'))
        if (!line.trimmed().isEmpty()) lines << Json::parse(line.toStdString(), nullptr, false);
    return lines;
}
// The messages that the stranger received, on all its connections.
QStringList strangerReceived(test_support::OtherUserProcess& stranger) {
    QByteArray bytes;
    for (const Json& line : strangerLines(stranger))
        if (line.is_object() && line.contains("got")) {
            QByteArray got = QString::fromStdString(line["got"].get<std::string>()).toLatin1();
            if (!got.isEmpty() && !got.endsWith('\n')) got += '\n';
            bytes += got;
        }
    return instance_message::takeMessages(bytes);
}
int strangerCount(test_support::OtherUserProcess& stranger, const char* key) {
    int n = 0;
    for (const Json& line : strangerLines(stranger)) n += line.is_object() && line.contains(key) ? 1 : 0;
    return n;
}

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
// An engine as a main instance starts it: its own process on a free port with its own credentials, ended with
// the test.
struct MainsEngine {
    QProcess process;
    int port = freePorts(1);
    QString user = QStringLiteral("tidewell-") + instance_message::randomToken().left(12);
    QString password = instance_message::randomToken();
    explicit MainsEngine(const QString& configFolder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RCLONE_RC_USER"), user);
        env.insert(QStringLiteral("RCLONE_RC_PASS"), password);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("rclone"), {QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port),
                                                 QStringLiteral("--config"), configFolder + QStringLiteral("/rclone.conf")});
    }
    bool listens() {
        return waitUntil([&] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            return probe.waitForConnected(200);
        }, 30000);
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    ~MainsEngine() {
        process.kill();
        process.waitForFinished(5000);
    }
};

// What the main instance stores once its engine runs: the internal connection (and, at its first start, the
// selection), its credentials, and the engine's process and port.
void storeMainsEngine(const AppHome& home, const MainsEngine& engine, bool selected) {
    qputenv("HOME", home.dir.path().toUtf8());
    auto store = JsonFilePreferenceStore::open(home.prefsPath());
    auto secure = awaitTask(SecureSharedPreferences::open(*store));
    ConnectionInfo internal;
    internal.isInternal = true;
    internal.displayName = ConnectionInfo::kInternalDisplayName;
    internal.remoteAddress = engine.address();
    internal.userName = engine.user;
    internal.password = engine.password;
    internal.resetControllers();
    const QString text = QString::fromStdString(internal.toJson().dump());
    QVERIFY(secure->writeString(ConnectionController::kInternalConnectionKey, text));
    if (selected) QVERIFY(secure->writeString(ConnectionController::kSelectedConnectionKey, text));
    QVERIFY(secure->writeString(rc_credentials::kUserKey, engine.user));
    QVERIFY(secure->writeString(rc_credentials::kPasswordKey, engine.password));
    EmbeddedRcloneManager::recordEngine(*store, engine.process.processId(), engine.port);
}

// The selected connection a window stored last.
Json storedSelection(const AppHome& home) {
    qputenv("HOME", home.dir.path().toUtf8());
    auto store = JsonFilePreferenceStore::open(home.prefsPath());
    auto secure = awaitTask(SecureSharedPreferences::open(*store));
    const auto text = secure->readString(ConnectionController::kSelectedConnectionKey);
    return text ? Json::parse(text->toStdString(), nullptr, false) : Json();
}

// The port that a main instance of `home` stored for its socket, waiting for it; none when it stored none.
std::optional<qint64> storedServerPort(const AppHome& home) {
    std::optional<qint64> port;
    waitUntil([&] {
        port = JsonFilePreferenceStore::open(home.prefsPath())->getInt(QStringLiteral("serverPort"));
        return port.has_value();
    }, 30000);
    return port;
}

// The resident memory of a process, in kB.
qint64 residentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The engines that processes of `home` started (their environment names it as HOME), but `known`, which the
// test started itself.
int enginesOf(const AppHome& home, qint64 known) {
    int count = 0;
    const QByteArray wanted = "HOME=" + home.dir.path().toLocal8Bit();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (pid.toLongLong() == known) continue;
        if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly)) continue;
        if (!cmdline.readAll().split('\0').contains("rcd")) continue;
        if (environ.readAll().split('\0').contains(wanted)) ++count;
    }
    return count;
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

    // Without its key in the environment a further window cannot prove itself nor check its main instance: it
    // ends with 1 before it connects. The command line is no place for the key: a key there is not taken.
    void furtherWindowWithoutItsKeyEndsWithOne_data() {
        QTest::addColumn<QString>("fourth");
        QTest::newRow("no key") << QStringLiteral("env");
        QTest::newRow("key on the command line") << kKey;
    }
    void furtherWindowWithoutItsKeyEndsWithOne() {
        QFETCH(QString, fourth);
        CommServer server(serverOptions());
        awaitTask(server.start());
        QSignalSpy removed(&server, &CommServer::clientRemoved);
        AppHome home;
        AppProcess window(home, furtherWindowArgs(3, server.port(), fourth));
        QVERIFY(window.process.waitForStarted(10000));
        QVERIFY(waitUntil([&] { return window.process.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(window.process.exitCode(), 1);
        QVERIFY(server.getClients().isEmpty());
        QCOMPARE(removed.size(), 0);  // it never connected
    }

    // A wrong key: the main instance refuses the window's proof and cannot prove itself to it, so its
    // "auth_failed" is no order the window follows (any listener could send one). The window stays out and
    // keeps running; it tries again later.
    void furtherWindowWithAWrongKeyNeverGetsIn() {
        CommServer server(serverOptions());
        awaitTask(server.start());
        Global::logger().clear();
        AppHome home;
        QProcessEnvironment env = keyEnvironment(QStringLiteral("not-the-key"));
        env.insert(QStringLiteral("TIDEWELL_LOG_STDERR"), QStringLiteral("1"));
        AppProcess window(home, furtherWindowArgs(3, server.port()), env);
        QVERIFY(window.process.waitForStarted(10000));
        QByteArray log;
        QVERIFY2(waitUntil([&] {
            log += window.process.readAllStandardError();
            return log.contains("did not prove itself as the main window");
        }, 30000), log.right(3000).constData());
        QVERIFY(log.contains("Retrying connection to main window in 10 seconds"));
        QCOMPARE(window.process.state(), QProcess::Running);
        QVERIFY(server.getClients().isEmpty());
        bool refused = false;
        for (const LogLine& line : Global::logger().lines()) refused = refused || line.message.contains("failed authentication");
        QVERIFY(refused);
    }

    // "terminate" from the main instance arrives while the window's probe of its connection is on the network:
    // the window still ends in order with 0, every time, without a report of the sanitizers. The slowest case
    // of the file: twenty starts of a window (a second or two each under the sanitizers), since a fault in the
    // order of the ending shows in some runs only.
    void terminateWhileTheNetworkIsBusyEndsInOrder() {
        test_support::StubEngine stub;
        test_support::StubResponse never;
        never.neverAnswer = true;
        stub.on("core/version", never);
        CommServer main(serverOptions());
        awaitTask(main.start());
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
            QSignalSpy authenticated(&main, &CommServer::clientAuthenticated);
            window.start(qEnvironmentVariable("TIDEWELL_APP"), furtherWindowArgs(5, main.port()));
            QVERIFY(window.waitForStarted(10000));
            QVERIFY2(waitUntil([&] { return authenticated.size() == 1; }, 30000), "the window did not authenticate");
            QVERIFY(waitUntil([&] { return stub.requestsTo("core/version").size() > probesBefore; }, 30000));
            main.sendMessageToClient(authenticated[0][0].toInt(), QStringLiteral("terminate"));
            QVERIFY(waitUntil([&] { return window.state() == QProcess::NotRunning; }, 30000));
            const QByteArray errors = window.readAllStandardError();
            QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"), errors.constData());
            QCOMPARE(window.exitStatus(), QProcess::NormalExit);
            QCOMPARE(window.exitCode(), 0);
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
        QProcessEnvironment noLock = answeredSecondStart();
        noLock.insert(QStringLiteral("XDG_RUNTIME_DIR"), readOnly);
        AppProcess second(home, {}, noLock);
        QVERIFY(second.process.waitForStarted(10000));
        if (mainRuns) {
            QVERIFY2(second.process.waitForFinished(150000), "the second start became a main instance");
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
        const std::optional<qint64> port = storedServerPort(home);
        QVERIFY2(port, "the main instance stored no server port");

        const AppRun second = runApp(home, {}, 150000, answeredSecondStart());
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

    // Another local program holds the main instance's socket with connections that come back the moment they
    // are closed: a second start of the user still reaches the main instance (it ends with 0 only on the main
    // instance's proof), and the main instance does not grow with the flood. Its memory is read once it has
    // shown its window for a second start (all that a second start makes it build), and read again after the
    // flood, each time after a wait that lets it settle.
    void aConnectionFloodDoesNotStopASecondStart() {
        AppHome home;
        AppProcess main(home);
        QVERIFY(main.process.waitForStarted(10000));
        const std::optional<qint64> port = storedServerPort(home);
        QVERIFY2(port, "the main instance stored no server port");
        const auto secondStartReachesTheMain = [&home] {
            AppProcess second(home, {}, answeredSecondStart());
            QVERIFY(second.process.waitForStarted(10000));
            QVERIFY2(waitUntil([&] { return second.process.state() == QProcess::NotRunning; }, 150000),
                     "the second start did not end");
            QCOMPARE(second.process.exitCode(), 0);
            QVERIFY(!second.process.readAllStandardError().contains("starting as the main instance"));
        };
        secondStartReachesTheMain();
        if (QTest::currentTestFailed()) return;
        QTest::qWait(2000);
        const qint64 before = residentKb(main.process.processId());
        int connections = 0;
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < 20; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QTcpSocket* raw = socket.get();
            const quint16 target = quint16(*port);
            connect(raw, &QTcpSocket::disconnected, raw, [raw, target, &connections] {
                ++connections;
                raw->connectToHost(QHostAddress::LocalHost, target);
            });
            raw->connectToHost(QHostAddress::LocalHost, target);
            flood.push_back(std::move(socket));
        }
        // The flood holds its connections (the main instance takes them in the order they came, before any
        // later one).
        QVERIFY(waitUntil([&] {
            for (const auto& socket : flood)
                if (socket->state() != QAbstractSocket::ConnectedState) return false;
            return true;
        }, 30000));
        for (int attempt = 0; attempt < 2; ++attempt) {
            secondStartReachesTheMain();
            if (QTest::currentTestFailed()) return;
        }
        QTest::qWait(3000);
        const qint64 after = residentKb(main.process.processId());
        for (auto& socket : flood) socket->disconnect();
        flood.clear();
        QCOMPARE(main.process.state(), QProcess::Running);
        QVERIFY2(after - before < 20 * 1024, qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(after)));
    }

    // The main instance starts its engine again (another port, new credentials) while a further window runs:
    // the window takes the new engine and its credentials; it never starts an engine of its own, also not
    // while none answers.
    void aFurtherWindowTakesTheMainInstancesCurrentEngine() {
        CommServer server(serverOptions());
        awaitTask(server.start());
        QSignalSpy authenticated(&server, &CommServer::clientAuthenticated);
        AppHome home;
        home.withEngine = true;
        auto first = std::make_unique<MainsEngine>(home.dir.path());
        QVERIFY(first->listens());
        storeMainsEngine(home, *first, true);
        AppProcess window(home, furtherWindowArgs(2, server.port()), keyEnvironment(kKey));
        QVERIFY(window.process.waitForStarted(10000));
        QVERIFY2(waitUntil([&] { return authenticated.size() == 1; }, 30000), "the further window did not authenticate");

        // The engine ends; for a while none answers (the window must not start one of its own meanwhile).
        first.reset();
        QTest::qWait(3000);
        MainsEngine second(home.dir.path());
        QVERIFY(second.listens());
        storeMainsEngine(home, second, false);
        // The window selects the new engine again, which stores the selection with its address and user name.
        Json selection;
        QVERIFY2(waitUntil([&] {
            selection = storedSelection(home);
            return selection.is_object() && selection.value("userName", std::string()) == second.user.toStdString() &&
                   selection.value("remoteAddress", std::string()) == second.address().toStdString() &&
                   window.process.state() == QProcess::Running;
        }, 20000), "the further window did not take the new engine");
        QCOMPARE(enginesOf(home, second.process.processId()), 0);
        QCOMPARE(window.process.state(), QProcess::Running);
    }

    // The main instance tells a further window that it started its engine again ("engine_restarted", as its
    // restart does): the window takes the new engine at once, long before its own next look (set to ten
    // minutes here).
    void anEngineRestartedMessageHasAFurtherWindowTakeTheNewEngine() {
        CommServer server(serverOptions());
        awaitTask(server.start());
        QSignalSpy authenticated(&server, &CommServer::clientAuthenticated);
        AppHome home;
        home.withEngine = true;
        MainsEngine first(home.dir.path());
        QVERIFY(first.listens());
        storeMainsEngine(home, first, true);
        QProcessEnvironment env = keyEnvironment(kKey);
        env.insert(QStringLiteral("TIDEWELL_ENGINE_FOLLOW_MS"), QStringLiteral("600000"));
        AppProcess window(home, furtherWindowArgs(2, server.port()), env);
        QVERIFY(window.process.waitForStarted(10000));
        QVERIFY2(waitUntil([&] { return authenticated.size() == 1; }, 30000), "the further window did not authenticate");
        const auto takes = [&](const MainsEngine& engine) {
            const Json selection = storedSelection(home);
            return selection.is_object() && selection.value("userName", std::string()) == engine.user.toStdString() &&
                   selection.value("remoteAddress", std::string()) == engine.address().toStdString();
        };
        QVERIFY(takes(first));

        MainsEngine second(home.dir.path());
        QVERIFY(second.listens());
        storeMainsEngine(home, second, false);
        server.broadcastMessage(QStringLiteral("engine_restarted"));
        // Under a loaded sanitizer run the window takes 10 s and more; a minute is still far from its next look.
        QVERIFY2(waitUntil([&] { return takes(second); }, 60000), "the further window did not take the new engine");
        QCOMPARE(window.process.state(), QProcess::Running);
    }

    // The rclone location is a script, or a link to a launcher (as snap's /snap/bin/rclone): the main instance
    // launches the engine once (the default flag this rclone does not know left out), a further window takes
    // that engine without starting one of its own, and the next start of the main instance reuses it. One
    // engine runs throughout.
    void theEngineBehindAScriptOrALinkIsTakenAndReused_data() {
        QTest::addColumn<bool>("link");
        QTest::newRow("a script") << false;
        QTest::newRow("a link to a launcher") << true;
    }
    void theEngineBehindAScriptOrALinkIsTakenAndReused() {
        QFETCH(bool, link);
        AppHome home;  // rclone is not on the path: only the configured location reaches it
        const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
        QVERIFY(!rclone.isEmpty());
        const QString script = home.dir.filePath(QStringLiteral("launcher"));
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nexec '" + rclone.toUtf8() + "' \"$@\"\n");
            f.close();
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        QString location = script;
        if (link) {
            location = home.dir.filePath(QStringLiteral("rclone"));
            QVERIFY(QFile::link(script, location));
        }
        QVERIFY(JsonFilePreferenceStore::open(home.prefsPath())->setString(QStringLiteral("kelvo.rcloneLocation"), location));
        QProcessEnvironment logging;
        logging.insert(QStringLiteral("TIDEWELL_LOG_STDERR"), QStringLiteral("1"));
        const auto logUntil = [](AppProcess& app, QByteArray& log, const QByteArray& line) {
            return waitUntil([&] {
                log += app.process.readAllStandardError();
                return log.contains(line);
            }, 40000);
        };

        auto main = std::make_unique<AppProcess>(home, QStringList{}, logging);
        QByteArray mainLog;
        QVERIFY2(logUntil(*main, mainLog, "Local Rclone started at port = "), mainLog.right(3000).constData());
        // A fresh home's default flag, which this rclone does not know, is left out before the one launch.
        QVERIFY2(mainLog.contains("Starting rclone without --s3-directory-markers, which") &&
                     !mainLog.contains("Retrying without"),
                 mainLog.constData());
        const auto recorded = [&] {
            auto store = JsonFilePreferenceStore::open(home.prefsPath());
            return std::make_pair(store->getInt(EmbeddedRcloneManager::kRecordedPidKey).value_or(-1),
                                  store->getInt(EmbeddedRcloneManager::kRecordedPortKey).value_or(-1));
        };
        // The record reaches the shared preference file once that file's lock is free, which may come after
        // the line of the start.
        QVERIFY2(waitUntil([&] { return recorded().first > 0 && recorded().second > 0; }, 10000),
                 "the engine was not recorded");
        const auto [engine, port] = recorded();
        QCOMPARE(enginesOf(home, 0), 1);
        const QByteArray reused = "Rclone is already running on port " + QByteArray::number(port);

        CommServer server(serverOptions());
        awaitTask(server.start());
        QSignalSpy authenticated(&server, &CommServer::clientAuthenticated);
        QProcessEnvironment windowEnv = keyEnvironment(kKey);
        windowEnv.insert(QStringLiteral("TIDEWELL_LOG_STDERR"), QStringLiteral("1"));
        AppProcess window(home, furtherWindowArgs(2, server.port()), windowEnv);
        QByteArray windowLog;
        QVERIFY2(logUntil(window, windowLog, reused), windowLog.right(3000).constData());
        QVERIFY(waitUntil([&] { return authenticated.size() == 1; }, 30000));
        QVERIFY2(!windowLog.contains("No engine of the main window answers"), windowLog.constData());

        // The main instance ends without stopping its engine; the next start takes it.
        main.reset();
        AppProcess again(home, QStringList{}, logging);
        QByteArray againLog;
        QVERIFY2(logUntil(again, againLog, reused), againLog.right(3000).constData());
        QCOMPARE(recorded(), std::make_pair(engine, port));
        QCOMPARE(enginesOf(home, 0), 1);
        QCOMPARE(window.process.state(), QProcess::Running);
    }

    // A stranger (a process of another local user) talks to the main instance's socket while a further window
    // is connected: whatever it sends before a proof (a second start's "activate_app", with or without a
    // challenge, "restart_engine", "stop_jobs", "terminate", a made-up proof) shows no window, restarts no
    // engine, reaches no further window and gets no proof. Then the main instance goes away and the stranger
    // takes its port: the further window, reconnecting, sends it neither its key nor anything of its own,
    // follows none of its orders (sent at once, or after a made-up handshake), closes each connection and
    // keeps running.
    void aStrangerGetsNothingFromAFurtherWindowNorGivesItOrders() {
        if (const QString why = test_support::OtherUserProcess::whyNot(); !why.isEmpty()) QSKIP(qPrintable(why));
        const QString python = test_support::OtherUserProcess::python();
        if (python.isEmpty()) QSKIP("the system's python3 is not installed");
        int shown = 0, restarts = 0;
        CommServer::Options options = serverOptions();
        options.showMainWindow = [&shown] { ++shown; };
        options.activationSecret = [] { return instance_message::randomToken(); };
        options.restartEngine = [&restarts]() -> QCoro::Task<QString> {
            ++restarts;
            co_return QStringLiteral("restarted");
        };
        auto server = std::make_unique<CommServer>(options);
        awaitTask(server->start());
        const int port = server->port();
        QSignalSpy authenticated(server.get(), &CommServer::clientAuthenticated);
        AppHome home;
        QProcessEnvironment env = keyEnvironment(kKey);
        env.insert(QStringLiteral("TIDEWELL_LOG_STDERR"), QStringLiteral("1"));
        AppProcess window(home, furtherWindowArgs(5, port), env);
        QVERIFY(window.process.waitForStarted(10000));
        QVERIFY2(waitUntil([&] { return authenticated.size() == 1; }, 30000), "the further window did not authenticate");
        QByteArray windowLog;
        const auto windowLogged = [&](const QByteArray& text) {
            windowLog += window.process.readAllStandardError();
            return windowLog.contains(text);
        };

        {
            test_support::OtherUserProcess sender(python, {QStringLiteral("-c"), kStranger, QStringLiteral("send"), QString::number(port)});
            QVERIFY2(waitUntil([&] { return strangerCount(sender, "done") == 1; }, 30000), sender.output().constData());
            const QStringList received = strangerReceived(sender);
            for (const QString& text : received)
                QVERIFY2(text.startsWith(instance_message::kNoncePrefix) || text == QLatin1String("auth_failed"), qPrintable(text));
            qInfo("the stranger's 3 connections to the main instance received %lld messages, none but nonces and "
                  "\"auth_failed\"", qlonglong(received.size()));
        }
        QCOMPARE(shown, 0);
        QCOMPARE(restarts, 0);
        QCOMPARE(server->getClients().size(), 1);
        QTest::qWait(500);
        QVERIFY2(!windowLogged("Received from main window: show_window"), windowLog.constData());
        // What the window would have logged had it been told to show itself:
        server->broadcastMessage(QStringLiteral("show_window"));
        QVERIFY(waitUntil([&] { return windowLogged("Received from main window: show_window"); }, 30000));

        // The main instance ends; the stranger takes its port before the window's next attempt.
        server.reset();
        test_support::OtherUserProcess listener(python, {QStringLiteral("-c"), kStranger, QStringLiteral("listen"), QString::number(port)});
        QVERIFY2(waitUntil([&] { return strangerCount(listener, "listening") == 1; }, 10000), listener.output().constData());
        QVERIFY2(waitUntil([&] { return strangerCount(listener, "closed") >= 2; }, 60000), listener.output().constData());
        QTest::qWait(1000);  // the time to follow an order it must not follow
        QCOMPARE(window.process.state(), QProcess::Running);
        QVERIFY(!listener.output().contains(kKey.toLatin1()));
        const QStringList received = strangerReceived(listener);
        int hellos = 0, proofs = 0;
        for (const QString& text : received) {
            if (text.startsWith(instance_message::kHelloPrefix)) ++hellos;
            else if (text.startsWith(QLatin1String("auth_key:5:")) && text.size() == 11 + 64) ++proofs;
            else QFAIL(qPrintable(QStringLiteral("the window told the stranger: ") + text));
        }
        QVERIFY(hellos >= 2);  // one a connection (a third may have begun meanwhile)
        QVERIFY(proofs <= hellos / 2);  // only to a made-up nonce (even connections), bound to it and the window's own
        QVERIFY(windowLogged("did not prove itself as the main window"));
        qInfo("the stranger's %d connections received %lld messages: %d hellos, %d proofs bound to its nonce, no key; "
              "the window followed none of its 14 orders",
              strangerCount(listener, "closed"), qlonglong(received.size()), hellos, proofs);
    }

    // A stranger's messages to a real main instance: no "activate_app" in any form shows its window, no
    // "restart_engine" restarts its engine, no proof is given; a second start of the user still brings it
    // forward.
    void aStrangersMessagesDoNothingToAMainInstance() {
        if (const QString why = test_support::OtherUserProcess::whyNot(); !why.isEmpty()) QSKIP(qPrintable(why));
        const QString python = test_support::OtherUserProcess::python();
        if (python.isEmpty()) QSKIP("the system's python3 is not installed");
        AppHome home;
        QProcessEnvironment logging;
        logging.insert(QStringLiteral("TIDEWELL_LOG_STDERR"), QStringLiteral("1"));
        AppProcess main(home, {}, logging);
        QVERIFY(main.process.waitForStarted(10000));
        const std::optional<qint64> port = storedServerPort(home);
        QVERIFY2(port, "the main instance stored no server port");
        QByteArray mainLog;
        const auto mainLogged = [&](const QByteArray& text) {
            mainLog += main.process.readAllStandardError();
            return mainLog.contains(text);
        };
        QVERIFY(waitUntil([&] { return mainLogged("Main window started on port"); }, 30000));

        test_support::OtherUserProcess sender(python, {QStringLiteral("-c"), kStranger, QStringLiteral("send"), QString::number(*port)});
        QVERIFY2(waitUntil([&] { return strangerCount(sender, "done") == 1; }, 30000), sender.output().constData());
        const QStringList received = strangerReceived(sender);
        for (const QString& text : received)
            QVERIFY2(text.startsWith(instance_message::kNoncePrefix) || text == QLatin1String("auth_failed"), qPrintable(text));
        QTest::qWait(500);
        QVERIFY2(!mainLogged("Activate app"), mainLog.constData());
        QVERIFY(!mainLogged("asks for an engine restart"));
        QCOMPARE(main.process.state(), QProcess::Running);

        const AppRun second = runApp(home, {}, 150000, answeredSecondStart());
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QVERIFY(waitUntil([&] { return mainLogged("Activate app"); }, 30000));
        qInfo("the stranger's 3 connections received %lld messages (nonces and \"auth_failed\"); the second start "
              "brought the main instance forward", qlonglong(received.size()));
    }

    // The lock is held by a live process that is no main instance of ours, and what listens on the recorded
    // port (another program, another local user) does not prove our main instance's secret: the start does not
    // end with 0 as though it had brought a window forward, it becomes the main instance and says why.
    void aSecondStartTrustsOnlyOurMainInstancesAnswer_data() {
        QTest::addColumn<QString>("listener");
        QTest::newRow("silent") << "silent";
        QTest::newRow("a wrong proof") << "wrong";
        QTest::newRow("the challenge sent back") << "echo";
    }
    void aSecondStartTrustsOnlyOurMainInstancesAnswer() {
        QFETCH(QString, listener);
        AppHome home;
        QTcpServer impostor;
        QVERIFY(impostor.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket*> accepted;
        connect(&impostor, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = impostor.nextPendingConnection()) {
                accepted << socket;
                connect(socket, &QTcpSocket::readyRead, socket, [socket, listener] {
                    const QByteArray got = socket->readAll().trimmed();
                    if (listener == QLatin1String("wrong")) socket->write("activated:00ff\n");
                    if (listener == QLatin1String("echo")) socket->write("activated:" + got.mid(got.indexOf(':') + 1) + "\n");
                });
            }
        });
        {
            qputenv("HOME", home.dir.path().toUtf8());
            auto store = JsonFilePreferenceStore::open(home.prefsPath());
            auto secure = awaitTask(SecureSharedPreferences::open(*store));
            QVERIFY(secure->writeString(instance_message::kActivationSecretKey, instance_message::randomToken()));
            QVERIFY(store->setInt(QStringLiteral("serverPort"), impostor.serverPort()));
        }
        QLockFile held(home.runtime() + QStringLiteral("/tidewell.lock"));
        QVERIFY(held.tryLock(0));

        // The start asks three times and waits for each answer: a second instead of three, since the listener
        // here answers at once or never.
        QProcessEnvironment shortWait;
        shortWait.insert(QStringLiteral("TIDEWELL_ACTIVATION_WAIT_MS"), QStringLiteral("1000"));
        AppProcess start(home, {}, shortWait);
        QVERIFY(start.process.waitForStarted(10000));
        QVERIFY2(waitUntil([&] {
            const auto port = JsonFilePreferenceStore::open(home.prefsPath())->getInt(QStringLiteral("serverPort"));
            return port && *port != impostor.serverPort();
        }, 30000), "the start did not become the main instance");
        QCOMPARE(start.process.state(), QProcess::Running);
        QVERIFY(!accepted.isEmpty());
        QVERIFY(start.process.readAllStandardError().contains("starting as the main instance"));
    }
};

QTEST_MAIN(TestInstanceSocket)
#include "test_instance_socket.moc"
