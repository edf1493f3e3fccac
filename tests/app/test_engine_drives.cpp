// The real executable with a stored selected connection to an engine that is not the internal one and a
// relative engine path: the drive list that picks the engine's working folder asks that engine for "core/du"
// of every letter, through the engine client that start-up links in.
#include <QFile>
#include <QProcess>
#include <QTest>

#include "model/connection_info.h"
#include "platform/preference_store.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "support/stub_engine.h"
#include "util/secure_shared_preferences.h"

using namespace test_support;

class TestEngineDrives : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFile::exists(qEnvironmentVariable("TIDEWELL_APP")), "TIDEWELL_APP is not set"); }

    void startUpAsksAnotherEngineForItsDrives() {
        AppHome home;
        StubEngine stub;
        stub.on("core/version", StubResponse{.body = "{\"version\":\"v1.60.1\",\"os\":\"windows\"}"});
        stub.on("core/du", [](const StubRequest& r) {
            if (r.body.contains("\"C:\"")) return StubResponse{.body = "{\"dir\":\"C:\",\"info\":{\"Free\":1}}"};
            return StubResponse{.status = 500, .body = "{\"error\":\"no such drive\"}"};
        });
        {
            // The child's identity: the same HOME.
            qputenv("HOME", home.dir.path().toUtf8());
            auto store = JsonFilePreferenceStore::open(home.prefsPath());
            auto secure = awaitTask(SecureSharedPreferences::open(*store));
            ConnectionRef c = stub.connection();
            QVERIFY(secure->writeString(QStringLiteral("selectedConnection"), dumpJson(c->toJson())));
            // An engine path relative to the working folder: the engine's folder then comes from the drive list.
            store->setString(QStringLiteral("kelvo.rcloneLocation"), QStringLiteral("engine-here"));
        }
        QFile fake(home.dir.filePath(QStringLiteral("engine-here")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\nexit 0\n");
        fake.close();
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcess app;
        app.setProcessEnvironment(home.env());
        app.setWorkingDirectory(home.dir.path());
        app.start(qEnvironmentVariable("TIDEWELL_APP"), QStringList{});
        QVERIFY(app.waitForStarted(10000));
        const bool asked = waitUntil([&] { return stub.requestsTo("core/du").size() == 26; }, 60000);
        app.kill();
        app.waitForFinished(5000);
        QVERIFY2(asked, qPrintable(QStringLiteral("%1 \"core/du\" requests").arg(stub.requestsTo("core/du").size())));
        QCOMPARE(stub.requestsTo("core/du").first().body, QByteArray("{\"dir\":\"A:\"}"));
        QCOMPARE(stub.requestsTo("core/du").last().body, QByteArray("{\"dir\":\"Z:\"}"));
    }
};

QTEST_MAIN(TestEngineDrives)
#include "test_engine_drives.moc"
