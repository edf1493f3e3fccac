// The typed preference store: values by type, the file form, atomic writes and a file that cannot be read.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/preference_store.h"

#include <sys/stat.h>

namespace {
// The permission bits of a file or folder.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}
void setMode(const QString& path, int mode) { QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0); }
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

    void memoryStoreReportsFailedWrites() {
        MemoryPreferenceStore store;
        store.setFailWrites(true);
        QVERIFY(!store.setString(QStringLiteral("k"), QStringLiteral("v")));
    }
};

QTEST_GUILESS_MAIN(TestPreferenceStore)
#include "test_preference_store.moc"
