// The command-line roles of the real executable, each run with its own temporary home and XDG folders.
// ctest-resource-lock: instance_socket
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "platform/preference_store.h"
#include "support/await_task.h"
#include "util/secure_shared_preferences.h"

using namespace test_support;

namespace {
struct Home {
    QTemporaryDir dir;
    QString config() const { return dir.path() + QStringLiteral("/config"); }
    QString runtime() const { return dir.path() + QStringLiteral("/runtime"); }
    QString prefsPath() const { return config() + QStringLiteral("/tidewell/preferences.json"); }
    Home() {
        QDir().mkpath(config() + QStringLiteral("/tidewell"));
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), dir.path());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        e.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        e.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/cache"));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/no-bus"));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return e;
    }
};

struct Run {
    int exitCode = -1;
    QByteArray out;
    bool finished = false;
};

Run runApp(const Home& home, const QStringList& args, int timeoutMs = 30000) {
    QProcess p;
    p.setProcessEnvironment(home.env());
    p.start(qEnvironmentVariable("TIDEWELL_APP"), args);
    Run r;
    if (!p.waitForStarted(10000)) return r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    return r;
}

void storeSecret(const Home& home, const QString& value) {
    // The same identity as the child's: it reads the same environment.
    qputenv("HOME", home.dir.path().toUtf8());
    auto store = JsonFilePreferenceStore::open(home.prefsPath());
    auto secure = awaitTask(SecureSharedPreferences::open(*store));
    QVERIFY(secure->writeString(QStringLiteral("kelvo.rcloneConfigPassword"), value));
}
}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFile::exists(qEnvironmentVariable("TIDEWELL_APP")), "TIDEWELL_APP is not set"); }

    void passwordCommandPrintsThePassword_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("stored") << QStringLiteral("pässword with blanks");
        QTest::newRow("none") << QString();
    }
    void passwordCommandPrintsThePassword() {
        QFETCH(QString, password);
        Home home;
        if (!password.isEmpty()) storeSecret(home, password);
        // a running main instance does not stop it
        QLockFile held(home.runtime() + QStringLiteral("/tidewell.lock"));
        QVERIFY(held.tryLock(0));
        const Run r = runApp(home, {QStringLiteral("--password-command")});
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QString::fromUtf8(r.out), password + QLatin1Char('\n'));
    }

    void furtherWindowWithoutItsArgumentsEndsWithOne_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("flag only") << QStringList{"--client-window-standalone"};
        QTest::newRow("two after the flag") << QStringList{"--client-window-standalone", "1", "13542"};
        QTest::newRow("window number not a number") << QStringList{"--client-window-standalone", "x", "13542", "k"};
    }
    void furtherWindowWithoutItsArgumentsEndsWithOne() {
        QFETCH(QStringList, args);
        Home home;
        const Run r = runApp(home, args, 10000);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!QFile::exists(home.prefsPath()));  // nothing else happened
    }

    void secondStartExitsWithZeroAndClearsNothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("plain") << QStringList{};
        QTest::newRow("clear preferences") << QStringList{"--clear-preferences"};
    }
    void secondStartExitsWithZeroAndClearsNothing() {
        QFETCH(QStringList, args);
        Home home;
        {
            auto store = JsonFilePreferenceStore::open(home.prefsPath());
            store->setString(QStringLiteral("kelvo.rcloneLogFileName"), QStringLiteral("kept.log"));
        }
        QLockFile held(home.runtime() + QStringLiteral("/tidewell.lock"));
        QVERIFY(held.tryLock(0));
        const Run r = runApp(home, args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        auto store = JsonFilePreferenceStore::open(home.prefsPath());
        QCOMPARE(store->getString(QStringLiteral("kelvo.rcloneLogFileName")), std::optional<QString>(QStringLiteral("kept.log")));
    }

    void clearPreferencesEmptiesTheStoreButKeepsTheSalt() {
        Home home;
        storeSecret(home, QStringLiteral("old"));
        {
            auto store = JsonFilePreferenceStore::open(home.prefsPath());
            store->setString(QStringLiteral("kelvo.rcloneLogFileName"), QStringLiteral("gone.log"));
        }
        const QString salt = JsonFilePreferenceStore::open(home.prefsPath())->getString(QStringLiteral("secure_salt")).value_or(QString());
        QVERIFY(!salt.isEmpty());
        QProcess main;
        main.setProcessEnvironment(home.env());
        main.start(qEnvironmentVariable("TIDEWELL_APP"), {QStringLiteral("--clear-preferences")});
        QVERIFY(main.waitForStarted(10000));
        const bool cleared = waitUntil([&] {
            auto store = JsonFilePreferenceStore::open(home.prefsPath());
            return !store->contains(QStringLiteral("kelvo.rcloneLogFileName"));
        }, 30000);
        main.kill();
        main.waitForFinished(5000);
        QVERIFY(cleared);
        auto store = JsonFilePreferenceStore::open(home.prefsPath());
        QVERIFY(!store->contains(QStringLiteral("secure_kelvo.rcloneConfigPassword")));
        QCOMPARE(store->getString(QStringLiteral("secure_salt")).value_or(QString()), salt);
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
