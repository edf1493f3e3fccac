// The typed preference store: values by type, the file form, atomic writes, a file that cannot be read, and
// one file shared by several stores and processes. The slowest part is a lock held for five and a half seconds
// beside four writing processes.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLockFile>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "platform/preference_store.h"
#include "platform/preference_lock_turns.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

// Run with this variable naming a preference file, the test executable is a second process that writes to it.
static const char* const kWriterVariable = "TIDEWELL_TEST_PREFERENCE_WRITER";
// Run with this one, it is a process that holds the file's lock until it reads a line.
static const char* const kHolderVariable = "TIDEWELL_TEST_PREFERENCE_LOCK_HOLDER";

namespace {
// The permission bits of a file or folder.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}
void setMode(const QString& path, int mode) { QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0); }

// Another live process that holds the lock of the preference file `path` until `release`.
struct LockHolder {
    QProcess process;
    explicit LockHolder(const QString& path) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHolderVariable), path);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath());
    }
    bool holds() { return process.waitForReadyRead(10000) && process.readLine().trimmed() == "held"; }
    bool release() {
        process.write("\n");
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }
    ~LockHolder() {
        process.kill();
        process.waitForFinished(5000);
    }
};

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small file system of the test's own on `dir` (it needs the right to mount: root here).
class SmallFileSystem {
public:
    explicit SmallFileSystem(QString dir) : dir_(std::move(dir)) {
        mounted_ = QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", dir_}) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) QProcess::execute(QStringLiteral("umount"), {"-l", dir_});
    }
    bool mounted() const { return mounted_; }
    bool makeReadOnly() { return QProcess::execute(QStringLiteral("mount"), {"-o", "remount,ro", dir_}) == 0; }
    // Fills the file system to the last byte.
    bool fill() {
        QFile filler(dir_ + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly)) return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return true;
    }

private:
    QString dir_;
    bool mounted_ = false;
};
}  // namespace

class TestPreferenceStore : public QObject {
    Q_OBJECT
private slots:
    void typedValuesRoundTripThroughTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/preferences.json"));
        {
            auto store = JsonFilePreferenceStore::open(path);
            QVERIFY(store->setBool(QStringLiteral("b"), true));
            QVERIFY(store->setInt(QStringLiteral("i"), 10));
            QVERIFY(store->setDouble(QStringLiteral("d"), 10.0));
            QVERIFY(store->setString(QStringLiteral("s"), QStringLiteral("ä \"q\" \n")));
            QVERIFY(store->setStringList(QStringLiteral("l"), {QStringLiteral("x"), QString()}));
        }
        auto store = JsonFilePreferenceStore::open(path);
        QCOMPARE(store->getBool(QStringLiteral("b")), std::optional<bool>(true));
        QCOMPARE(store->getInt(QStringLiteral("i")), std::optional<qint64>(10));
        QCOMPARE(store->getDouble(QStringLiteral("d")), std::optional<double>(10.0));
        QVERIFY(!store->getInt(QStringLiteral("d")));  // 10.0 stays a double
        QCOMPARE(store->getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("ä \"q\" \n")));
        QCOMPARE(store->getStringList(QStringLiteral("l")), std::optional<QStringList>({QStringLiteral("x"), QString()}));
        QVERIFY(!store->getString(QStringLiteral("b")));  // another type reads as absent
        QVERIFY(store->contains(QStringLiteral("l")));
        QVERIFY(store->remove(QStringLiteral("l")));
        QVERIFY(!store->contains(QStringLiteral("l")));
        QVERIFY(store->clear());
        QVERIFY(JsonFilePreferenceStore::open(path)->keys().isEmpty());
    }

    void aFileSeededByHandIsRead() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"panelCount": 2, "kelvo.locale": "de", "flags": ["a"]})");
        f.close();
        auto store = JsonFilePreferenceStore::open(path);
        QCOMPARE(store->getInt(QStringLiteral("panelCount")), std::optional<qint64>(2));
        QCOMPARE(store->getString(QStringLiteral("kelvo.locale")), std::optional<QString>(QStringLiteral("de")));
    }

    void aCorruptFileIsKeptAsideAndTheStoreStartsEmpty() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{not json");
        f.close();
        auto store = JsonFilePreferenceStore::open(path);
        QVERIFY(store->keys().isEmpty());
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("preferences.json.corrupt-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{not json"));
        QVERIFY(store->setInt(QStringLiteral("x"), 1));  // and it can be written again
    }

    // The file holds the encrypted store's salt: it and its folders are for this user only, when they are
    // made and when an older release left them readable to others.
    void theFileAndItsFoldersAreForThisUserOnly() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("config/tidewell"));
        const QString path = folder + QStringLiteral("/preferences.json");
        QVERIFY(JsonFilePreferenceStore::open(path)->setString(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("config"))), 0700);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(path), 0600);

        setMode(folder, 0755);
        setMode(path, 0644);
        auto store = JsonFilePreferenceStore::open(path);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(store->getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
        QVERIFY(store->setString(QStringLiteral("k"), QStringLiteral("w")));
        QCOMPARE(modeOf(path), 0600);
    }

    // A write that cannot be saved leaves the good file as it was, answers false and tells the user once;
    // the next write that can be saved goes through.
    void aFailedWriteKeepsTheGoodFile_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("full disk") << "full";
        QTest::newRow("read-only folder") << "read-only";
    }
    void aFailedWriteKeepsTheGoodFile() {
        QFETCH(QString, failure);
        QTemporaryDir dir;
        SmallFileSystem fs(dir.path());
        if (!fs.mounted()) QSKIP("a small file system cannot be mounted here");
        QStringList told;
        PreferenceStore::setWriteFailureHandler([&told](const QString& path, const QString& error) { told << path + ": " + error; });
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        auto store = JsonFilePreferenceStore::open(path);
        QVERIFY(store->setString(QStringLiteral("secure_salt"), QStringLiteral("c2FsdA==")));
        QVERIFY(store->setInt(QStringLiteral("panelCount"), 2));
        const QByteArray good = contentOf(path);
        QVERIFY(good.contains("secure_salt"));

        if (failure == "full") QVERIFY(fs.fill());
        else QVERIFY(fs.makeReadOnly());
        QVERIFY(!store->setString(QStringLiteral("big"), QString(8000, QLatin1Char('x'))));
        QVERIFY(!store->setInt(QStringLiteral("panelCount"), 1));
        QCOMPARE(contentOf(path), good);
        QCOMPARE(JsonFilePreferenceStore::open(path)->getString(QStringLiteral("secure_salt")),
                 std::optional<QString>(QStringLiteral("c2FsdA==")));
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("preferences.json.*")}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(path + ": "), qPrintable(told.first()));

        if (failure == "full") {
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("filler"))));
            QVERIFY(store->setInt(QStringLiteral("panelCount"), 3));
            QCOMPARE(JsonFilePreferenceStore::open(path)->getInt(QStringLiteral("panelCount")), std::optional<qint64>(3));
        }
        PreferenceStore::setWriteFailureHandler(nullptr);
    }

    // Two stores on one file, as the main instance and a further window hold it: each write keeps what the
    // other saved, a removal or clearing of one is not undone by the other's next write, and each reads the
    // other's values.
    void storesSharingAFileKeepEachOthersKeys() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        auto main = JsonFilePreferenceStore::open(path);
        auto further = JsonFilePreferenceStore::open(path);
        QVERIFY(main->setStringList(QStringLiteral("connections"), {QStringLiteral("one"), QStringLiteral("two")}));
        QVERIFY(main->setString(QStringLiteral("doomed"), QStringLiteral("x")));
        QVERIFY(further->setStringList(QStringLiteral("tabs_0"), {QStringLiteral("mem/memory/")}));
        QCOMPARE(further->getStringList(QStringLiteral("connections")),
                 std::optional<QStringList>({QStringLiteral("one"), QStringLiteral("two")}));
        QCOMPARE(main->getStringList(QStringLiteral("tabs_0")), std::optional<QStringList>(QStringList{QStringLiteral("mem/memory/")}));

        QVERIFY(main->remove(QStringLiteral("doomed")));
        QVERIFY(further->setInt(QStringLiteral("panelCount"), 2));
        QVERIFY(!further->contains(QStringLiteral("doomed")));
        // A removal reaches the other store.
        QVERIFY(further->remove(QStringLiteral("panelCount")));
        QVERIFY(!main->contains(QStringLiteral("panelCount")));

        auto reopened = JsonFilePreferenceStore::open(path);
        QCOMPARE(reopened->keys().size(), 2);
        QVERIFY(reopened->contains(QStringLiteral("connections")));
        QVERIFY(reopened->contains(QStringLiteral("tabs_0")));

        // A clearing keeps only what it names, also of the keys the other store wrote after this one last read.
        QVERIFY(further->setString(QStringLiteral("secure_salt"), QStringLiteral("c2FsdA==")));
        QVERIFY(main->clearExcept({QStringLiteral("secure_salt")}));
        QCOMPARE(further->keys(), QStringList{QStringLiteral("secure_salt")});
        QVERIFY(further->setBool(QStringLiteral("after"), true));
        QCOMPARE(main->getBool(QStringLiteral("after")), std::optional<bool>(true));
        QCOMPARE(main->keys().size(), 2);
    }

    // A write that could not be saved is saved with the next one, on top of what another store wrote since.
    void anUnsavedChangeGoesWithTheNextWrite() {
        QTemporaryDir dir;
        SmallFileSystem fs(dir.path());
        if (!fs.mounted()) QSKIP("a small file system cannot be mounted here");
        PreferenceStore::setWriteFailureHandler([](const QString&, const QString&) {});
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        auto main = JsonFilePreferenceStore::open(path);
        auto further = JsonFilePreferenceStore::open(path);
        QVERIFY(main->setInt(QStringLiteral("a"), 1));
        QVERIFY(fs.fill());
        QVERIFY(!main->setInt(QStringLiteral("lost-for-now"), 2));
        QCOMPARE(main->getInt(QStringLiteral("lost-for-now")), std::optional<qint64>(2));
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("filler"))));
        QVERIFY(further->setInt(QStringLiteral("b"), 3));
        QCOMPARE(main->getInt(QStringLiteral("lost-for-now")), std::optional<qint64>(2));  // still this process's
        QVERIFY(main->setInt(QStringLiteral("c"), 4));
        auto reopened = JsonFilePreferenceStore::open(path);
        for (const char* key : {"a", "lost-for-now", "b", "c"}) QVERIFY2(reopened->contains(QString::fromLatin1(key)), key);
        PreferenceStore::setWriteFailureHandler(nullptr);
    }

    // Two processes writing at the same time, each its own keys, as fast as they can: every key of both is
    // in the file at the end.
    void twoProcessesWritingAtOnceLoseNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        const int count = 60;
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kWriterVariable), path);
        other.setProcessEnvironment(env);
        other.start(QCoreApplication::applicationFilePath(), {QString::number(count)});
        QVERIFY(other.waitForStarted());
        auto store = JsonFilePreferenceStore::open(path);
        for (int i = 0; i < count; ++i) QVERIFY(store->setInt(QStringLiteral("mine-%1").arg(i), i));
        QVERIFY(other.waitForFinished(60000));
        QCOMPARE(other.exitCode(), 0);
        // A write that found the other process writing is saved by its retry, a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(!store->hasUnsavedChanges(), 30000);
        auto reopened = JsonFilePreferenceStore::open(path);
        QStringList missing;
        for (int i = 0; i < count; ++i)
            for (const QString& side : {QStringLiteral("mine"), QStringLiteral("other")})
                if (!reopened->contains(QStringLiteral("%1-%2").arg(side).arg(i))) missing << QStringLiteral("%1-%2").arg(side).arg(i);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
        // and this store reads the other process's keys without opening the file again
        QCOMPARE(store->getInt(QStringLiteral("other-%1").arg(count - 1)), std::optional<qint64>(count - 1));
    }

    // Another live process holds the lock and does not let go: a write returns at once (no window waits for
    // it), this process reads its change, nothing is written without the lock, and the change reaches the file
    // by itself once the lock is free.
    void aWriteBesideAHeldLockNeitherWaitsNorWritesWithoutIt() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        auto store = JsonFilePreferenceStore::open(path);
        QVERIFY(store->setInt(QStringLiteral("panelCount"), 2));
        const QByteArray before = contentOf(path);
        LockHolder holder(path);
        QVERIFY(holder.holds());

        // Each write asks once for the lock and only takes it if it is free at once: neither waits for it.
        const qsizetype turnsBefore = preference_lock::turnWaitsAsked().size();
        QVERIFY(store->setBool(QStringLiteral("kelvo.confirmDragAndDrop"), false));
        QVERIFY(store->setInt(QStringLiteral("panelCount"), 1));
        QCOMPARE(preference_lock::turnWaitsAsked().mid(turnsBefore), QList<int>({0, 0}));
        QCOMPARE(store->getBool(QStringLiteral("kelvo.confirmDragAndDrop")), std::optional<bool>(false));
        QCOMPARE(store->getInt(QStringLiteral("panelCount")), std::optional<qint64>(1));
        QTest::qWait(1500);
        QCOMPARE(contentOf(path), before);
        QVERIFY(store->hasUnsavedChanges());

        QVERIFY(holder.release());
        QTRY_VERIFY_WITH_TIMEOUT(!store->hasUnsavedChanges(), 30000);
        auto reopened = JsonFilePreferenceStore::open(path);
        QCOMPARE(reopened->getBool(QStringLiteral("kelvo.confirmDragAndDrop")), std::optional<bool>(false));
        QCOMPARE(reopened->getInt(QStringLiteral("panelCount")), std::optional<qint64>(1));
    }

    // Four processes write their own keys while a fifth holds the lock longer than any writer would wait:
    // every key of all four is in the file at the end.
    void fourWritersBesideALongHeldLockLoseNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        const int count = 200;
        LockHolder holder(path);
        QVERIFY(holder.holds());
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int w = 0; w < 4; ++w) {
            auto writer = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kWriterVariable), path);
            writer->setProcessEnvironment(env);
            writer->start(QCoreApplication::applicationFilePath(), {QString::number(count), QStringLiteral("w%1").arg(w)});
            QVERIFY(writer->waitForStarted());
            writers.push_back(std::move(writer));
        }
        // Every writer has made all its changes while the lock is held, and waits for it a while longer.
        for (auto& writer : writers)
            QVERIFY(writer->waitForReadyRead(60000) && writer->readLine().trimmed() == "written");
        QTest::qWait(5500);
        QVERIFY(holder.release());
        for (auto& writer : writers) {
            QVERIFY(writer->waitForFinished(60000));
            QCOMPARE(writer->exitCode(), 0);
        }
        auto reopened = JsonFilePreferenceStore::open(path);
        QStringList missing;
        for (int w = 0; w < 4; ++w)
            for (int i = 0; i < count; ++i)
                if (!reopened->contains(QStringLiteral("w%1-%2").arg(w).arg(i))) missing << QStringLiteral("w%1-%2").arg(w).arg(i);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 lost: ").arg(missing.size()) + missing.mid(0, 20).join(QLatin1Char(' '))));
    }

    void memoryStoreReportsFailedWrites() {
        MemoryPreferenceStore store;
        store.setFailWrites(true);
        QVERIFY(!store.setString(QStringLiteral("k"), QStringLiteral("v")));
    }
};

int main(int argc, char** argv) {
    // The other process of twoProcessesWritingAtOnceLoseNothing: writes "other-0" ... to the file it is given.
    if (const QByteArray path = qgetenv(kWriterVariable); !path.isEmpty()) {
        QCoreApplication app(argc, argv);
        const int count = QCoreApplication::arguments().value(1).toInt();
        const QString prefix = QCoreApplication::arguments().value(2, QStringLiteral("other"));
        auto store = JsonFilePreferenceStore::open(QString::fromLocal8Bit(path));
        for (int i = 0; i < count; ++i)
            if (!store->setInt(QStringLiteral("%1-%2").arg(prefix).arg(i), i)) return 1;
        std::fputs("written\n", stdout);
        std::fflush(stdout);
        // Then saves them, asking for the lock every moment: one long wait of the lock file sleeps ever longer
        // (up to seconds) between its looks, which would leave the writers asleep well after the lock is free.
        QDeadlineTimer deadline(120000);
        while (!store->flush(200))
            if (deadline.hasExpired()) return 1;
        return 0;
    }
    // The holder of the lock: takes it, says so, and lets go after reading a line.
    if (const QByteArray path = qgetenv(kHolderVariable); !path.isEmpty()) {
        QCoreApplication app(argc, argv);
        QLockFile lock(QString::fromLocal8Bit(path) + QStringLiteral(".lock"));
        if (!lock.tryLock(10000)) return 1;
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) return 1;
        lock.unlock();
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestPreferenceStore test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_preference_store.moc"
