// The single-instance lock in a temporary folder: taken, held by another, and a lock file that cannot be
// made, which must not read as another running instance.
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/single_instance.h"

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void lockOutcomes() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run/tidewell.lock"));
        SingleInstance first(path);
        QCOMPARE(first.acquire(), SingleInstance::Result::acquired);
        QCOMPARE(first.acquire(), SingleInstance::Result::acquired);  // held: asking again changes nothing
        SingleInstance second(path);
        QCOMPARE(second.acquire(), SingleInstance::Result::heldByAnother);
    }

    // A lock file that names no process (left empty or cut short by a crash, or written by something else)
    // names no running instance: it is taken over.
    void lockNamingNoProcessIsStale_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a lock") << QByteArray("garbage\n");
        QTest::newRow("no process number") << QByteArray("\ntidewell\nhost\n");
    }
    void lockNamingNoProcessIsStale() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tidewell.lock"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        SingleInstance instance(path);
        QCOMPARE(instance.acquire(), SingleInstance::Result::acquired);
        SingleInstance second(path);
        QCOMPARE(second.acquire(), SingleInstance::Result::heldByAnother);
    }

    void lockThatCannotBeMadeIsNoOtherInstance() {
        QTemporaryDir dir;
        // Its folder cannot be made: a file stands where the folder should be (this holds for root too).
        QFile blocker(dir.filePath(QStringLiteral("run")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SingleInstance instance(dir.filePath(QStringLiteral("run/tidewell.lock")));
        QCOMPARE(instance.acquire(), SingleInstance::Result::failed);
        QVERIFY(!instance.errorString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
