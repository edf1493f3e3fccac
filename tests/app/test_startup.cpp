// The command-line roles of the real executable, each run with its own temporary home and XDG folders.
// Slow for what it starts, not for any wait of its own: seventeen starts of the executable under the
// sanitizers (a second or more each), five of them with the real engine, each case waiting only for what it
// checks.
// ctest-cost: 15
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "base/json.h"
#include "controller/rc_credentials.h"
#include "db/database_provider.h"
#include "db/history.h"
#include "db/job.h"
#include "model/connection_info.h"
#include "platform/preference_store.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/stub_engine.h"
#include "util/secure_shared_preferences.h"

using namespace test_support;

namespace {
using Home = AppHome;
using Run = AppRun;

void storeSecret(const Home& home, const QString& value) {
    // The same identity as the child's: it reads the same environment.
    qputenv("HOME", home.dir.path().toUtf8());
    auto store = JsonFilePreferenceStore::open(home.prefsPath());
    auto secure = awaitTask(SecureSharedPreferences::open(*store));
    QVERIFY(secure->writeString(QStringLiteral("kelvo.rcloneConfigPassword"), value));
}

// The internal connection that a main instance stored, read with the child's identity; null when none.
Json storedInternalConnection(const Home& home) {
    qputenv("HOME", home.dir.path().toUtf8());
    auto store = JsonFilePreferenceStore::open(home.prefsPath());
    auto secure = awaitTask(SecureSharedPreferences::open(*store));
    const auto text = secure->readString(QStringLiteral("internalConnection"));
    if (!text) return Json();
    return Json::parse(text->toStdString(), nullptr, false);
}

// Calls an endpoint of the engine of a stored connection with the connection's credentials: the status and
// the body.
std::pair<int, QByteArray> callEngine(const Json& connection, const QString& endpoint) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(connection["remoteAddress"].get<std::string>()) +
                                 QLatin1Char('/') + endpoint));
    const QByteArray account = QByteArray::fromStdString(connection["userName"].get<std::string>()) + ':' +
                               QByteArray::fromStdString(connection["password"].get<std::string>());
    request.setRawHeader("Authorization", "Basic " + account.toBase64());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network.post(request, QByteArray("{}"));
    waitUntil([&] { return reply->isFinished(); }, 30000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return {status, body};
}

// Asks the engine of a stored connection to quit.
int quitEngine(const Json& connection) { return callEngine(connection, QStringLiteral("core/quit")).first; }

// An engine configuration holding the remote "mem", encrypted with the password "secretpw".
const QByteArray kEncryptedConfig =
    "# Encrypted rclone configuration File\n\nRCLONE_ENCRYPT_V0:\n"
    "iuyx/8fEq4SUsvHVwsZCkrw3lOTstZXtyXfOYo255NtRJYz+AKqySklPBBSK7NkT6Fdd21kI5dBDOrbR8A==";

using MainInstance = AppProcess;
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
        const Run r = runApp(home, args);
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
        MainInstance main(home);
        QVERIFY(main.process.waitForStarted(10000));
        QVERIFY2(waitUntil([&] {
            return JsonFilePreferenceStore::open(home.prefsPath())->getInt(QStringLiteral("serverPort")).has_value();
        }, 30000), "the main instance stored no server port");
        const Run r = runApp(home, args, 150000, answeredSecondStart());
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(main.process.state(), QProcess::Running);
        auto store = JsonFilePreferenceStore::open(home.prefsPath());
        QCOMPARE(store->getString(QStringLiteral("kelvo.rcloneLogFileName")), std::optional<QString>(QStringLiteral("kept.log")));
    }

    // A lock file in the runtime folder that names no process (empty, or not a lock) is stale: the start
    // becomes the main instance instead of ending at once.
    void aLockNamingNoProcessDoesNotStopTheStart_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a lock") << QByteArray("\x01\x02garbage");
    }
    void aLockNamingNoProcessDoesNotStopTheStart() {
        QFETCH(QByteArray, content);
        Home home;
        {
            QFile lock(home.runtime() + QStringLiteral("/tidewell.lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(content);
        }
        MainInstance main(home);
        QVERIFY(main.process.waitForStarted(10000));
        QVERIFY2(waitUntil([&] {
            return JsonFilePreferenceStore::open(home.prefsPath())->getInt(QStringLiteral("serverPort")).has_value();
        }, 30000), "the start did not become the main instance");
        QCOMPARE(main.process.state(), QProcess::Running);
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

    // With a configuration password stored, the engine asks this executable for it and opens an encrypted
    // engine configuration.
    void engineOpensAnEncryptedConfiguration() {
        Home home;
        home.withEngine = true;
        const QString config = home.dir.filePath(QStringLiteral("rclone.conf"));
        {
            QFile f(config);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kEncryptedConfig);
        }
        storeSecret(home, QStringLiteral("secretpw"));
        JsonFilePreferenceStore::open(home.prefsPath())->setString(QStringLiteral("kelvo.rcloneConfigLocation"), config);
        Json connection;
        {
            MainInstance main(home);
            QVERIFY(main.process.waitForStarted(10000));
            QVERIFY2(waitUntil([&] { connection = storedInternalConnection(home); return connection.is_object(); }, 40000),
                     "no engine was started");
        }
        const auto [status, body] = callEngine(connection, QStringLiteral("config/listremotes"));
        QCOMPARE(status, 200);
        const Json remotes = Json::parse(body.toStdString(), nullptr, false).value("remotes", Json());
        QCOMPARE(QString::fromStdString(remotes.dump()), QStringLiteral("[\"mem\"]"));
        QCOMPARE(quitEngine(connection), 200);
    }

    // Another program answering on the stored engine port, as the selected internal connection: it never
    // receives the engine's credentials, and a new engine starts elsewhere.
    void anImpostorOnTheStoredPortGetsNoCredentials() {
        Home home;
        home.withEngine = true;
        StubEngine impostor;
        StubResponse version;
        version.body = "{\"version\":\"v1.60.1\",\"os\":\"linux\"}";
        impostor.on("core/version", version);
        {
            qputenv("HOME", home.dir.path().toUtf8());
            auto store = JsonFilePreferenceStore::open(home.prefsPath());
            auto secure = awaitTask(SecureSharedPreferences::open(*store));
            const rc_credentials::Credentials credentials = rc_credentials::localEngineCredentials(*secure);
            ConnectionInfo internal;
            internal.isInternal = true;
            internal.displayName = ConnectionInfo::kInternalDisplayName;
            internal.remoteAddress = impostor.url();
            internal.useAccount = true;
            internal.userName = credentials.user;
            internal.password = credentials.password;
            internal.resetControllers();
            const QString text = QString::fromStdString(internal.toJson().dump());
            QVERIFY(secure->writeString(QStringLiteral("internalConnection"), text));
            QVERIFY(secure->writeString(QStringLiteral("selectedConnection"), text));
        }
        Json connection;
        {
            MainInstance main(home);
            QVERIFY(main.process.waitForStarted(10000));
            QVERIFY2(waitUntil([&] {
                connection = storedInternalConnection(home);
                return connection.is_object() && connection.value("remoteAddress", std::string()) != impostor.url().toStdString();
            }, 40000), "no new engine was recorded");
            QTest::qWait(500);
        }
        for (const StubRequest& request : impostor.requests())
            QVERIFY2(!request.headers.contains("authorization"), request.path.constData());
        QVERIFY2(callEngine(connection, QStringLiteral("core/version")).first == 200, connection.dump().c_str());
        QCOMPARE(quitEngine(connection), 200);
    }

    // The main instance starts the engine and records it; a later run reuses the engine that still answers.
    void mainInstanceStartsTheEngineAndALaterRunReusesIt() {
        Home home;
        home.withEngine = true;
        Json first;
        {
            MainInstance main(home);
            QVERIFY(main.process.waitForStarted(10000));
            QVERIFY2(waitUntil([&] { first = storedInternalConnection(home); return first.is_object(); }, 30000),
                     "no internal connection was stored");
        }
        QCOMPARE(first.value("displayName", std::string()), std::string("Embedded Rclone"));
        QCOMPARE(first.value("isInternal", false), true);
        const QString address = QString::fromStdString(first.value("remoteAddress", std::string()));
        QVERIFY2(address.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(address));
        QVERIFY(!first.value("userName", std::string()).empty());
        QVERIFY(!first.value("password", std::string()).empty());

        // The engine outlived the killed instance: the next run takes it over on the same port. The stored os is
        // changed so that the moment the next run records its internal connection can be seen.
        {
            qputenv("HOME", home.dir.path().toUtf8());
            auto store = JsonFilePreferenceStore::open(home.prefsPath());
            auto secure = awaitTask(SecureSharedPreferences::open(*store));
            Json marked = first;
            marked["os"] = "elsewhere";
            QVERIFY(secure->writeString(QStringLiteral("internalConnection"), QString::fromStdString(marked.dump())));
        }
        Json second;
        {
            MainInstance main(home);
            QVERIFY(main.process.waitForStarted(10000));
            QVERIFY2(waitUntil([&] {
                second = storedInternalConnection(home);
                return second.is_object() && second.value("os", std::string()) != "elsewhere";
            }, 30000), "the second run recorded no internal connection");
        }
        QCOMPARE(second.value("remoteAddress", std::string()), first.value("remoteAddress", std::string()));
        QCOMPARE(second.value("password", std::string()), first.value("password", std::string()));
        QCOMPARE(quitEngine(first), 200);
    }

    // A run that an earlier process left "running" in the database, whose engine job is not known: the main
    // instance settles it at start as interrupted.
    void mainInstanceSettlesARunLeftRunning() {
        Home home;
        home.withEngine = true;
        const QString documents = home.dir.path() + QStringLiteral("/Documents");
        database_provider::setDatabaseFolderForTests(documents);
        awaitTask(database_provider::resetForTests());
        Job job;
        job.title.set(QStringLiteral("Left"));
        job.type.set(Job::kTypeSync);
        job.connectionName.set(QStringLiteral("Embedded Rclone"));
        const qint64 jobId = awaitTask(Job::insert(job));
        History run;
        run.jobId.set(jobId);
        run.startTime.set(QDateTime::currentDateTime().addSecs(-60).toString(Qt::ISODateWithMs));
        run.status.set(QStringLiteral("running"));
        run.engineJobId.set(1);
        run.engineJobStart.set(QStringLiteral("2020-01-01T00:00:00Z"));
        QVERIFY(awaitTask(History::insert(run)) > 0);
        awaitTask(database_provider::resetForTests());
        database_provider::setDatabaseFolderForTests(QString());
        const QString file = documents + QStringLiteral("/tidewell.db");
        MainInstance main(home);
        QVERIFY(main.process.waitForStarted(10000));
        QVERIFY2(waitUntil([&] {
            return db_fixture::selectAll(file, QStringLiteral("SELECT status FROM history")) == QList<QStringList>{{"interrupted"}};
        }, 30000), qPrintable(db_fixture::selectAll(file, QStringLiteral("SELECT status FROM history")).value(0).join(' ')));
        QCOMPARE(quitEngine(storedInternalConnection(home)), 200);
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
