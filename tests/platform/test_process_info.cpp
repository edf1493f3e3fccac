// Which process holds a listening socket, read from a tree laid out like /proc (the socket tables and the
// processes' file descriptors), and from the real /proc for a socket of this test.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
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
};

QTEST_GUILESS_MAIN(TestProcessInfo)
#include "test_process_info.moc"
