// Which process holds a listening socket, read from a tree laid out like /proc (the socket tables and the
// processes' file descriptors), and from the real /proc for a socket of this test.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

#include "platform/process_info.h"

namespace {
const char* kHeading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One row of /proc/net/tcp or tcp6: local address as the table writes it, state, inode.
QByteArray row(const QByteArray& local, const QByteArray& state, const QByteArray& inode) {
    return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  1000        0 " + inode +
           " 1 0000000000000000 100 0 0 10 0\n";
}
}  // namespace

class TestProcessInfo : public QObject {
    Q_OBJECT
    QTemporaryDir root;

    void write(const QString& path, const QByteArray& text) {
        QVERIFY(QDir().mkpath(QFileInfo(root.filePath(path)).path()));
        QFile f(root.filePath(path));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Process `pid` holds the socket `inode` as descriptor `fd`.
    void holds(int pid, int fd, const QByteArray& inode) {
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("%1/fd").arg(pid))));
        QVERIFY(QFile::link(QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode)),
                            root.filePath(QStringLiteral("%1/fd/%2").arg(pid).arg(fd))));
    }

private slots:
    void cleanup() { process_info::setRootForTests(QString()); }

    // Port 5582 is 15CE in the tables.
    void listenerOfAPort_data() {
        QTest::addColumn<QByteArray>("tcp");
        QTest::addColumn<QByteArray>("tcp6");
        QTest::addColumn<bool>("engineListens");
        const QByteArray none;
        QTest::newRow("loopback, held by the engine") << row("0100007F:15CE", "0A", "111") << none << true;
        QTest::newRow("every address, held by the engine") << row("00000000:15CE", "0A", "111") << none << true;
        QTest::newRow("IPv6 loopback, held by the engine")
            << none << row("00000000000000000000000001000000:15CE", "0A", "111") << true;
        QTest::newRow("held by another process") << row("0100007F:15CE", "0A", "222") << none << false;
        QTest::newRow("the engine's socket is not listening") << row("0100007F:15CE", "01", "111") << none << false;
        QTest::newRow("the engine listens on another port") << row("0100007F:15CF", "0A", "111") << none << false;
        QTest::newRow("on another address only") << row("0200007F:15CE", "0A", "111") << none << false;
        QTest::newRow("another process's listener beside the engine's other socket")
            << row("0100007F:15CE", "0A", "222") + row("0100007F:9C40", "0A", "111") << none << false;
        QTest::newRow("nothing listens") << none << none << false;
    }
    void listenerOfAPort() {
        QFETCH(QByteArray, tcp);
        QFETCH(QByteArray, tcp6);
        QFETCH(bool, engineListens);
        QVERIFY(root.isValid());
        QDir(root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(root.path()));
        write(QStringLiteral("net/tcp"), kHeading + tcp);
        write(QStringLiteral("net/tcp6"), kHeading + tcp6);
        holds(700, 3, "111");  // the engine
        holds(900, 5, "222");  // another local user's program
        process_info::setRootForTests(root.path());
        QVERIFY(process_info::listenersKnown());
        QCOMPARE(process_info::listensOn(700, 5582), engineListens);
        QVERIFY(!process_info::listensOn(701, 5582));  // a process that is not there
    }

    // On this machine: this test's own listener is found as this process's until it closes, and not as its
    // parent's.
    void theRealTables() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const int port = server.serverPort();
        const qint64 self = QCoreApplication::applicationPid();
        QVERIFY(process_info::listenersKnown());
        QVERIFY(process_info::listensOn(self, port));
        QVERIFY(!process_info::listensOn(qint64(::getppid()), port));
        server.close();
        QVERIFY(!process_info::listensOn(self, port));
    }

    // A launcher that runs the program as its child: the listener is found within the launcher's family, not
    // within another process's; and a process is told from a later one by its start mark.
    void theListenerAmongAProcesssChildren() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        const QString listen = QStringLiteral(
            "python3 -c \"import socket,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); "
            "s.bind(('127.0.0.1', %1)); s.listen(); time.sleep(60)\"").arg(port);
        QProcess launcher, other;
        launcher.start(QStringLiteral("sh"), {QStringLiteral("-c"), listen + QStringLiteral("; true")});
        other.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 60; true")});
        QVERIFY(launcher.waitForStarted(5000) && other.waitForStarted(5000));
        const auto stop = [&] {
            for (QProcess* p : {&launcher, &other}) {
                p->kill();
                p->waitForFinished(5000);
            }
        };
        std::optional<qint64> listener;
        QVERIFY(QTest::qWaitFor([&] { return (listener = process_info::listenerWithin(launcher.processId(), port)).has_value(); }, 10000));
        QVERIFY(*listener != launcher.processId());  // the child, not the launcher
        QVERIFY(process_info::listensOn(*listener, port));
        QVERIFY(!process_info::listensOn(launcher.processId(), port));
        QCOMPARE(process_info::listenerWithin(other.processId(), port), std::nullopt);
        QCOMPARE(process_info::listenerWithin(*listener, port), listener);

        const QString mark = process_info::startMark(launcher.processId());
        QVERIFY(!mark.isEmpty());
        QCOMPARE(process_info::startMark(launcher.processId()), mark);
        const qint64 gone = launcher.processId();
        ::kill(pid_t(*listener), SIGKILL);
        stop();
        QVERIFY(process_info::startMark(gone).isEmpty() || process_info::startMark(gone) != mark);
    }
};

QTEST_GUILESS_MAIN(TestProcessInfo)
#include "test_process_info.moc"
